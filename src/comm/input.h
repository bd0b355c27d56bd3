// Edited line input.
#pragma once
#include <cstddef>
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

// Reads one edited line: Left and Right move within the typed text, Home
// and End go to its ends, Delete removes the character under the cursor,
// Backspace the one before it, and typing inserts; Ctrl-Y takes the word
// before the cursor, Ctrl-X the whole line. The other keys without a
// character do nothing.
std::string InputLine(int maxLength, bool upper);
void EraseBack(int count);
// What brings a field on the screen from showing `before`, the cursor at
// column `beforeCol` of it, to showing `after` with the cursor at
// `afterCol`: backspaces back to the first column that changes, the text
// from there on, blanks over what is left of the old text and backspaces
// back to the cursor. Backspaces and retyping move the cursor on every
// terminal, TTY included, so no emulation needs codes of its own. At the
// end of the field this is the plain echo and EraseBack.
std::string FieldRedraw(std::string_view before, size_t beforeCol, std::string_view after, size_t afterCol);
// Waits for a key, upper-cased, until it is one of `answers`; returns it.
char GetKeyIn(std::string_view answers);

}  // namespace korvel
