// Justification of a plain line to a visible width.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

std::string JustifyLine(std::string_view line, int width);

}  // namespace korvel
