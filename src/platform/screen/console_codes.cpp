#include "platform/screen/console_codes.h"

#include <cstring>
#include <string>

#include "platform/screen/console.h"
#include "platform/screen/text_screen.h"

namespace korvel::platform {

namespace {

constexpr char kEsc = 27;
constexpr char kAvatarLead = 22;
constexpr char kAvatarRepeat = 25;

// The letters that end an ANSI code.
struct AnsiFinals {
  bool is[256] = {};
  constexpr AnsiFinals() {
    for (char c : std::string_view("ABCDHJKfmsu")) is[static_cast<unsigned char>(c)] = true;
  }
};
constexpr AnsiFinals kAnsiFinals;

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

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void GotoClamped(CodeScreen& screen, int col, int row) {
  screen.Goto(Clamp(col, 1, 80), Clamp(row, 1, 25));
}

void MoveBy(CodeScreen& screen, int dx, int dy) {
  GotoClamped(screen, screen.CursorX() + dx, screen.CursorY() + dy);
}

void SetColour(CodeState& state, CodeScreen& screen, uint8_t attr) {
  state.attr = attr;
  screen.SetAttr(attr);
}

// What one number of a colour code does to the colour and its flags.
void ApplyColourNumber(int32_t n, uint8_t& fg, uint8_t& bg, CodeState& state) {
  switch (n) {
    case 0: fg = 7; bg = 0; state.blink = state.bold = false; break;
    case 1: state.bold = true; break;
    case 4: fg = 4; break;  // underline shows as red
    case 5: state.blink = true; break;
    case 7: fg = 0; bg = 7; state.bold = state.blink = false; break;
    case 8: fg = 0; bg = 0; state.bold = state.blink = false; break;
    default:
      if (n >= 30 && n <= 37) fg = kAnsiToPc[n - 30];
      else if (n >= 40 && n <= 47) bg = kAnsiToPc[n - 40];
      break;  // others change nothing
  }
}

void AnsiColour(std::string_view params, CodeState& state, CodeScreen& screen) {
  uint8_t attr = state.attr;
  if (state.blink) attr &= 0x7F;
  if (state.bold) attr &= 0xF7;
  uint8_t fg = attr & 0x0F;
  uint8_t bg = (attr >> 4) & 0x0F;
  // The numbers between the semicolons, an empty one counting as 0. A
  // number of digits alone, as nearly all are, is read on the way; any
  // other as ParameterNumber reads it.
  uint32_t n = 0;
  bool digits = true;
  size_t start = 0;
  for (size_t i = 0; i <= params.size(); ++i) {
    if (i == params.size() || params[i] == ';') {
      ApplyColourNumber(digits ? static_cast<int32_t>(n) : ParameterNumber(params.substr(start, i - start)), fg,
                        bg, state);
      n = 0;
      digits = true;
      start = i + 1;
    } else if (params[i] >= '0' && params[i] <= '9') {
      n = n * 10u + static_cast<uint32_t>(params[i] - '0');
    } else {
      digits = false;
    }
  }
  uint8_t result = static_cast<uint8_t>(bg * 16 + fg);
  if (state.bold) result |= 0x08;
  if (state.blink) result |= 0x80;
  SetColour(state, screen, result);
}

void AnsiCode(std::string_view params, char final, CodeState& state, CodeScreen& screen) {
  switch (final) {
    case 'A': MoveBy(screen, 0, -MoveCount(params)); break;
    case 'B': MoveBy(screen, 0, MoveCount(params)); break;
    case 'C': MoveBy(screen, MoveCount(params), 0); break;
    case 'D': MoveBy(screen, -MoveCount(params), 0); break;
    case 'H':
    case 'f': {
      const size_t semi = params.find(';');
      if (params.empty()) {
        GotoClamped(screen, 1, 1);
      } else if (semi == std::string_view::npos) {
        GotoClamped(screen, 1, ParameterNumber(params));
      } else {
        GotoClamped(screen, ParameterNumber(params.substr(semi + 1)), ParameterNumber(params.substr(0, semi)));
      }
      break;
    }
    case 'J':
      SetColour(state, screen, state.attr);
      screen.Clear(state.attr);
      break;
    case 'K':
      SetColour(state, screen, state.attr);
      screen.ClearToEol(state.attr);
      break;
    case 'm': AnsiColour(params, state, screen); break;
    case 's':
      state.savedX = static_cast<uint8_t>(screen.CursorX());
      state.savedY = static_cast<uint8_t>(screen.CursorY());
      break;
    case 'u': GotoClamped(screen, state.savedX, state.savedY); break;
    default: break;
  }
}

// The console: its screen model and the terminal that shows it.
class Console final : public CodeScreen {
 public:
  void Write(std::string_view text, uint8_t attr) override {
    ConsoleSetAttr(attr);
    ConsoleWrite(text);
  }
  void SetAttr(uint8_t attr) override { ConsoleSetAttr(attr); }
  int CursorX() const override { return Screen().WhereX(); }
  int CursorY() const override { return Screen().WhereY(); }
  void Goto(int col, int row) override { Screen().GotoXY(col, row); }
  void Clear(uint8_t attr) override {
    ConsoleSetAttr(attr);
    Screen().ClearWindow();
  }
  void ClearToEol(uint8_t attr) override {
    ConsoleSetAttr(attr);
    Screen().ClearToEol();
  }
};

}  // namespace

CodeScreen& ConsoleScreen() {
  static Console console;
  return console;
}

void ConsoleGotoClamped(int col, int row) { GotoClamped(ConsoleScreen(), col, row); }

void InterpretAnsi(std::string_view text, CodeState& state, CodeScreen& screen) {
  const size_t n = text.size();
  size_t from = 0;  // the start of the text not yet written
  size_t i = 0;
  while (i < n) {
    // Display files are mostly text: the next ESC is looked for in one go.
    const void* esc = std::memchr(text.data() + i, kEsc, n - i);
    if (esc == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(esc) - text.data());
    if (i + 1 >= n || text[i + 1] != '[') {
      ++i;  // an ESC of no code is text
      continue;
    }
    size_t j = i + 2;
    while (j < n && !kAnsiFinals.is[static_cast<unsigned char>(text[j])]) ++j;
    if (i > from) screen.Write(text.substr(from, i - from), state.attr);
    if (j < n) AnsiCode(text.substr(i + 2, j - i - 2), text[j], state, screen);
    i = j + 1;
    from = i;
  }
  if (from < n) screen.Write(text.substr(from), state.attr);
}

void InterpretAvatar(std::string_view text, CodeState& state, CodeScreen& screen) {
  const size_t n = text.size();
  size_t from = 0;  // the start of the text not yet written
  auto writeUpTo = [&](size_t end) {
    if (end > from) screen.Write(text.substr(from, end - from), state.attr);
  };
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == 12) {
      writeUpTo(i);
      SetColour(state, screen, 3);
      screen.Clear(state.attr);
      from = ++i;
    } else if (c == kAvatarLead && i + 1 < n) {
      const uint8_t cmd = static_cast<uint8_t>(text[i + 1]);
      if (cmd < 1 || cmd > 8) {
        i += 2;  // no command: both bytes are text
        continue;
      }
      writeUpTo(i);
      switch (cmd) {
        case 1:
          if (i + 2 < n) SetColour(state, screen, static_cast<uint8_t>(text[i + 2]));
          i += 3;
          break;
        case 2:
          state.blink = true;
          SetColour(state, screen, static_cast<uint8_t>(state.attr | 0x80));
          i += 2;
          break;
        case 3: MoveBy(screen, 0, -1); i += 2; break;
        case 4: MoveBy(screen, 0, 1); i += 2; break;
        case 5: MoveBy(screen, -1, 0); i += 2; break;
        case 6: MoveBy(screen, 1, 0); i += 2; break;
        case 7:
          SetColour(state, screen, state.attr);
          screen.ClearToEol(state.attr);
          i += 2;
          break;
        default:  // 8
          if (i + 3 < n) GotoClamped(screen, static_cast<uint8_t>(text[i + 3]), static_cast<uint8_t>(text[i + 2]));
          i += 4;
          break;
      }
      if (i > n) i = n;
      from = i;
    } else if (c == kAvatarRepeat && i + 2 < n) {
      writeUpTo(i);
      screen.Write(std::string(static_cast<uint8_t>(text[i + 2]), text[i + 1]), state.attr);
      from = i += 3;
    } else if (c == kAvatarRepeat) {
      writeUpTo(i);
      from = i = n;  // a repeat code cut off by the end of the line
    } else {
      ++i;
    }
  }
  writeUpTo(n);
}

}  // namespace korvel::platform
