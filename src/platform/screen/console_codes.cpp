#include "platform/screen/console_codes.h"

#include <string>

#include "platform/codes/code_reader.h"
#include "platform/codes/code_tables.h"
#include "platform/screen/console.h"
#include "platform/screen/text_screen.h"

namespace korvel::platform {

namespace {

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

// ^V and a command byte 1-8 with its arguments.
void AvatarCommand(uint8_t command, std::string_view code, CodeState& state, CodeScreen& screen) {
  switch (command) {
    case 1: SetColour(state, screen, static_cast<uint8_t>(code[2])); break;
    case 2:
      state.blink = true;
      SetColour(state, screen, static_cast<uint8_t>(state.attr | 0x80));
      break;
    case 3: MoveBy(screen, 0, -1); break;
    case 4: MoveBy(screen, 0, 1); break;
    case 5: MoveBy(screen, -1, 0); break;
    case 6: MoveBy(screen, 1, 0); break;
    case 7:
      SetColour(state, screen, state.attr);
      screen.ClearToEol(state.attr);
      break;
    default:  // 8: row, column
      GotoClamped(screen, static_cast<uint8_t>(code[3]), static_cast<uint8_t>(code[2]));
      break;
  }
}

// What the reader finds in an ANSI line, done on the screen. The line is
// read whole, so a code comes in one piece; one cut off by the line's end
// does nothing.
struct AnsiLine {
  CodeState& state;
  CodeScreen& screen;
  void Text(std::string_view run) { screen.Write(run, state.attr); }
  // ESC "[", the parameters and the final letter.
  void Code(std::string_view code) { AnsiCode(code.substr(2, code.size() - 3), code.back(), state, screen); }
  void CodePart(std::string_view, bool) {}
  void Dropped() {}
};

// The same for an AVATAR line: a form feed, ^V and a command with its
// arguments, or ^Y, a character and a count.
struct AvatarLine {
  CodeState& state;
  CodeScreen& screen;
  void Text(std::string_view run) { screen.Write(run, state.attr); }
  void Code(std::string_view code) {
    const auto arg = [&](size_t k) { return static_cast<uint8_t>(code[k]); };
    if (arg(0) == codes::kFormFeed) {
      SetColour(state, screen, 3);
      screen.Clear(state.attr);
    } else if (arg(0) == codes::kAvatarRepeat) {
      screen.Write(std::string(arg(2), code[1]), state.attr);
    } else {
      AvatarCommand(arg(1), code, state, screen);
    }
  }
  void CodePart(std::string_view, bool) {}
  void Dropped() {}
};

// The console: its screen model and the terminal that shows it. A console
// nobody sees (headless) keeps no text, so the codes act on the colour only.
class Console final : public CodeScreen {
 public:
  void Write(std::string_view text, uint8_t attr) override {
    ConsoleSetAttr(attr);
    ConsoleWrite(text);
  }
  void SetAttr(uint8_t attr) override { ConsoleSetAttr(attr); }
  int CursorX() const override { return Screen().WhereX(); }
  int CursorY() const override { return Screen().WhereY(); }
  void Goto(int col, int row) override {
    if (ConsoleShown()) Screen().GotoXY(col, row);
  }
  void Clear(uint8_t attr) override {
    ConsoleSetAttr(attr);
    if (ConsoleShown()) Screen().ClearWindow();
  }
  void ClearToEol(uint8_t attr) override {
    ConsoleSetAttr(attr);
    if (ConsoleShown()) Screen().ClearToEol();
  }
};

}  // namespace

CodeScreen& ConsoleScreen() {
  static Console console;
  return console;
}

void ConsoleGotoClamped(int col, int row) { GotoClamped(ConsoleScreen(), col, row); }

void InterpretAnsi(std::string_view text, CodeState& state, CodeScreen& screen) {
  AnsiLine line{state, screen};
  codes::Reader reader(codes::kAnsiLine);
  reader.ReadLine(text, line);
}

void InterpretAvatar(std::string_view text, CodeState& state, CodeScreen& screen) {
  AvatarLine line{state, screen};
  codes::Reader reader(codes::kAvatarLine);
  reader.ReadLine(text, line);
}

}  // namespace korvel::platform
