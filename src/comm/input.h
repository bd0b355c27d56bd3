// Edited line input.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

extern const std::string kDefaultAllowedChars;  // the 95-character default set
extern const std::string kGeneralChars;          // default set + 127..254

std::string InputLine(int maxLength, bool upper);
void EraseBack(int count);
// Waits for a key, upper-cased, until it is one of `answers`; returns it.
char GetKeyIn(std::string_view answers);

}  // namespace korvel
