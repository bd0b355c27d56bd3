// Command lines for programs started for the caller.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

// Replaces %B %P %F %T %N %G %R (in that order, every occurrence) by the
// caller's values; `file` is the value of %F. At most 255 characters.
std::string ExpandMacros(std::string_view commandLine, std::string_view file);

}  // namespace korvel
