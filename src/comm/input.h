// Edited line input.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

extern const std::string kDefaultAllowedChars;  // the 95-character default set
extern const std::string kGeneralChars;          // default set + 127..254
// The narrow set of a question for a file name: a DOS path, or a Linux one
// with "/" between its names.
inline constexpr const char* kFileNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890~!@#$%^&()-_{}.?*:\\/";

// The editing keys, which line entry takes whatever AllowedChars holds.
inline constexpr char kBackspaceKey = 8;
inline constexpr char kTabKey = 9;
inline constexpr char kEnterKey = 13;
inline constexpr char kCtrlXKey = 24;
inline constexpr char kCtrlYKey = 25;
bool IsEditingKey(char key);
// No key can come any more: the caller is gone or there is no session.
bool InputGone();

std::string InputLine(int maxLength, bool upper);
void EraseBack(int count);
// Waits for a key, upper-cased, until it is one of `answers`; returns it.
char GetKeyIn(std::string_view answers);

}  // namespace korvel
