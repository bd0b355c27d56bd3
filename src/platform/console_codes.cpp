/*
 * Acts on the ANSI or AVATAR codes in a text by moving the cursor, changing the attribute and
 * clearing parts of the screen, and writes the rest to the console. Each interpreter scans the
 * text once, gathering plain characters and writing them out before a code acts, so that they land
 * at the old cursor position in the old colour. The attribute, the bold and blink flags and the
 * saved cursor live in the caller's state, which carries them from one call to the next; a code
 * cut off by the end of the text is not carried over.
 */
#include "platform/console_codes.h"

#include <string>

#include "platform/console.h"
#include "platform/text_screen.h"

namespace korvel::platform {

namespace {

constexpr char kEsc = 27;
constexpr char kAvatarLead = 22;
constexpr char kAvatarRepeat = 25;

// ANSI colour numbers 0-7 in PC colour order.
const uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A code's parameter as a number: blanks before it and a sign allowed, any
// other character makes it 0 (as the program's text-to-number conversion
// reads it).
int32_t ParameterNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size()) return 0;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    // Unsigned arithmetic makes an overlong number wrap instead of overflowing a signed type:
    // 4294967297 comes out as 1.
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// A move count: at least 1, at most 255 (the count is a byte).
int MoveCount(std::string_view params) {
  int32_t n = ParameterNumber(params);
  if (n <= 0) n = 1;
  if (n > 255) n = 255;
  return n;
}

void MoveBy(int dx, int dy) {
  TextScreen& screen = Screen();
  ConsoleGotoClamped(screen.WhereX() + dx, screen.WhereY() + dy);
}

// Keeps the state's attribute and the console's in step. Pending text must be written before this
// is called, since it takes its colour from the state at the moment of writing.
void SetColour(ConsoleCodeState& state, uint8_t attr) {
  state.attr = attr;
  ConsoleSetAttr(attr);
}

// Plain text between codes is gathered and written in one piece before a
// code acts.
class PendingText {
 public:
  explicit PendingText(const ConsoleCodeState& state) : state_(state) {}
  void Add(char c) { text_.push_back(c); }
  void Add(size_t count, char c) { text_.append(count, c); }
  void Write() {
    if (text_.empty()) return;
    ConsoleSetAttr(state_.attr);
    ConsoleWrite(text_);
    text_.clear();
  }

 private:
  const ConsoleCodeState& state_;
  std::string text_;
};

void AnsiColour(std::string_view params, ConsoleCodeState& state) {
  uint8_t attr = state.attr;
  // Bold and blink are taken out of the attribute here and put back from the flags at the end, so
  // a colour change in between does not lose them. With attribute 7 and no flags set, "1;33;44"
  // gives foreground 6 and background 1, then 0x16 with the bold bit: 0x1E.
  if (state.blink) attr &= 0x7F;
  if (state.bold) attr &= 0xF7;
  uint8_t fg = attr & 0x0F;
  uint8_t bg = (attr >> 4) & 0x0F;
  size_t pos = 0;
  while (true) {
    const size_t end = params.find(';', pos);
    // An empty parameter reads as 0 and resets the colours, so a bare "m" does, and so does the
    // end of "1;".
    const int32_t n = ParameterNumber(params.substr(pos, end == std::string_view::npos ? end : end - pos));
    if (n == 0) {
      fg = 7;
      bg = 0;
      state.blink = false;
      state.bold = false;
    } else if (n == 1) {
      state.bold = true;
    } else if (n == 4) {
      fg = 4;  // underline shows as red
    } else if (n == 5) {
      state.blink = true;
    } else if (n == 7) {
      fg = 0;
      bg = 7;
      state.bold = false;
      state.blink = false;
    } else if (n == 8) {
      fg = 0;
      bg = 0;
      state.bold = false;
      state.blink = false;
    } else if (n >= 30 && n <= 37) {
      fg = kAnsiToPc[n - 30];
    } else if (n >= 40 && n <= 47) {
      bg = kAnsiToPc[n - 40];
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  uint8_t result = static_cast<uint8_t>(bg * 16 + fg);
  if (state.bold) result |= 0x08;
  if (state.blink) result |= 0x80;
  SetColour(state, result);
}

void AnsiCode(std::string_view params, char final, ConsoleCodeState& state) {
  TextScreen& screen = Screen();
  switch (final) {
    case 'A': MoveBy(0, -MoveCount(params)); break;
    case 'B': MoveBy(0, MoveCount(params)); break;
    case 'C': MoveBy(MoveCount(params), 0); break;
    case 'D': MoveBy(-MoveCount(params), 0); break;
    case 'H':
    case 'f': {
      const size_t semi = params.find(';');
      if (params.empty()) {
        ConsoleGotoClamped(1, 1);
      } else if (semi == std::string_view::npos) {
        ConsoleGotoClamped(1, ParameterNumber(params));
      } else {
        // The row comes first in the code but second in the call: "5;10" is column 10, row 5. A
        // missing number reads as 0 and is clamped to 1.
        ConsoleGotoClamped(ParameterNumber(params.substr(semi + 1)), ParameterNumber(params.substr(0, semi)));
      }
      break;
    }
    case 'J':
      // The parameter is ignored. The attribute is set again because the console's may differ from
      // the state's when no text was pending.
      SetColour(state, state.attr);
      screen.ClearWindow();
      break;
    case 'K':
      SetColour(state, state.attr);
      screen.ClearToEol();
      break;
    case 'm': AnsiColour(params, state); break;
    case 's':
      state.savedX = static_cast<uint8_t>(screen.WhereX());
      state.savedY = static_cast<uint8_t>(screen.WhereY());
      break;
    case 'u': ConsoleGotoClamped(state.savedX, state.savedY); break;
    default: break;
  }
}

}  // namespace

void ConsoleGotoClamped(int col, int row) {
  if (col < 1) col = 1;
  if (col > 80) col = 80;
  if (row < 1) row = 1;
  if (row > 25) row = 25;
  Screen().GotoXY(col, row);
}

void InterpretAnsi(std::string_view text, ConsoleCodeState& state) {
  static constexpr std::string_view kFinals = "ABCDHJKfmsu";
  PendingText out(state);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '[') {
      // A letter that is not in the list does not end the code: in ESC "[?7hAB" the scan passes
      // "h" and stops at "A", which moves up one row because "?7h" reads as 0, and "B" is text.
      size_t j = i + 2;
      while (j < text.size() && kFinals.find(text[j]) == std::string_view::npos) ++j;
      out.Write();
      if (j < text.size()) AnsiCode(text.substr(i + 2, j - i - 2), text[j], state);
      // For a code without a final letter j is the text's size, so this steps past the end and the
      // loop stops with nothing done.
      i = j + 1;
      continue;
    }
    out.Add(text[i]);
    ++i;
  }
  out.Write();
}

void InterpretAvatar(std::string_view text, ConsoleCodeState& state) {
  TextScreen& screen = Screen();
  PendingText out(state);
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == 12) {
      out.Write();
      SetColour(state, 3);
      screen.ClearWindow();
      ++i;
    } else if (c == kAvatarLead && i + 1 < n) {
      const uint8_t cmd = static_cast<uint8_t>(text[i + 1]);
      out.Write();
      switch (cmd) {
        case 1:
          if (i + 2 < n) SetColour(state, static_cast<uint8_t>(text[i + 2]));
          i += 3;
          break;
        case 2:
          // The flag is set along with the bit so that a later ANSI colour code keeps the
          // blinking.
          state.blink = true;
          SetColour(state, static_cast<uint8_t>(state.attr | 0x80));
          i += 2;
          break;
        case 3: MoveBy(0, -1); i += 2; break;
        case 4: MoveBy(0, 1); i += 2; break;
        case 5: MoveBy(-1, 0); i += 2; break;
        case 6: MoveBy(1, 0); i += 2; break;
        case 7:
          SetColour(state, state.attr);
          screen.ClearToEol();
          i += 2;
          break;
        case 8:
          // The row precedes the column here as well. The casts keep bytes above 127 positive, so
          // a column of 200 is clamped to 80 and not to 1.
          if (i + 3 < n) ConsoleGotoClamped(static_cast<uint8_t>(text[i + 3]), static_cast<uint8_t>(text[i + 2]));
          i += 4;
          break;
        default:
          // Both bytes are used up as text, so in ^V ^V 1 the second ^V does not begin a code.
          out.Add(c);
          out.Add(static_cast<char>(cmd));
          i += 2;
          break;
      }
    } else if (c == kAvatarRepeat && i + 2 < n) {
      // The repeated character is taken as text even if it is a lead byte, and a count of 0 adds
      // nothing.
      out.Add(static_cast<uint8_t>(text[i + 2]), text[i + 1]);
      i += 3;
    } else if (c == kAvatarRepeat) {
      i = n;  // a repeat code cut off by the end of the line
    } else {
      out.Add(c);
      ++i;
    }
  }
  out.Write();
}

}  // namespace korvel::platform
