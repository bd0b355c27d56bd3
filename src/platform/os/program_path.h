// Where the program was started from. The directory is the one of the path
// it was started by, as given: a link in a door's directory names that
// directory, not the one of the file it points to, so one program can serve
// several doors. A name without a "/" was found through PATH, and is looked
// up there as a shell looks it up.
#pragma once
#include <string>
#include <string_view>

namespace korvel::platform {

// The directory of `argv0` up to and including its last separator; for a
// bare name, the first PATH directory (PATH unset: the system's default
// path; an empty entry: the current directory) holding an executable file
// of that name, with a "/" added; when none does, the directory of the
// running program's file.
std::string StartedFromDirectory(std::string_view argv0);

}  // namespace korvel::platform
