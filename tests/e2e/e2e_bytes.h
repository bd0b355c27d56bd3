// Small pieces of the byte streams the door sends, for writing expected
// output by hand.
#pragma once
#include <string>

namespace korvel::testing {

inline const std::string CRLF = "\r\n";

// ESC [ params m
inline std::string Sgr(const std::string& params) { return "\x1b[" + params + "m"; }

// AVATAR set-attribute code.
inline std::string Avt(int attr) { return std::string("\x16\x01") + static_cast<char>(attr); }
inline const std::string kAvtBlink = "\x16\x02";

inline std::string Spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }
inline std::string Backspaces(int n) { return std::string(static_cast<size_t>(n), '\b'); }

// What erasing the last n characters sends: n backspaces, n blanks, n backspaces.
inline std::string Erase(int n) { return Backspaces(n) + Spaces(n) + Backspaces(n); }

// The standard host's pause prompt "^5[^3Press any key^5]" with its scheme
// colours 9 and 11, in ANSI (from a state whose foreground is not 9) and AVATAR.
inline std::string AnsiPausePrompt() {
  return "[" + Sgr("1;36;40") + "Press any key" + Sgr("1;34;40") + "]";
}
inline std::string AvatarPausePrompt() { return Avt(9) + "[" + Avt(11) + "Press any key" + Avt(9) + "]"; }
inline constexpr int kPausePromptLength = 21;  // stored length, codes included

}  // namespace korvel::testing
