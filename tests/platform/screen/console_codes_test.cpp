// The interpreter of lines that carry ANSI or AVATAR codes, on a screen that
// records what it is told: colour numbers in every form a display file may
// hold them, and the cursor kept inside the screen.
#include "platform/screen/console_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::platform {
namespace {

class RecordingScreen final : public CodeScreen {
 public:
  void Write(std::string_view text, uint8_t attr) override {
    log += "[" + std::to_string(attr) + "]" + std::string(text);
    x += static_cast<int>(text.size());
  }
  void SetAttr(uint8_t) override {}
  int CursorX() const override { return x; }
  int CursorY() const override { return y; }
  void Goto(int col, int row) override {
    x = col;
    y = row;
    log += "@" + std::to_string(col) + "," + std::to_string(row);
  }
  void Clear(uint8_t) override { log += "clear"; }
  void ClearToEol(uint8_t) override { log += "eol"; }

  std::string log;
  int x = 1, y = 1;
};

TEST(ConsoleCodes, ColourNumbersInEveryForm) {
  struct Case {
    const char* what;
    uint8_t attr;  // before, with neither bold nor blink on
    std::string params;
    uint8_t result;
    bool bold, blink;
  } const cases[] = {
      {"the export's own form", 0x07, "1;33;44", 0x1E, true, false},
      {"an empty code resets", 0x1E, "", 0x07, false, false},
      {"an empty number counts as 0", 0x1E, ";31", 0x04, false, false},
      {"blink and bold set bits", 0x04, "5;1", 0x8C, true, true},
      {"underline shows as red", 0x17, "4", 0x14, false, false},
      {"reverse", 0x1E, "7", 0x70, false, false},
      {"hidden", 0x1E, "8", 0x00, false, false},
      {"numbers of no meaning change nothing", 0x1E, "2;3;22;39;49;48;99", 0x1E, false, false},
      {"blanks before a number", 0x07, " 1; 32", 0x0A, true, false},
      {"a sign", 0x07, "+1;-32;36", 0x0B, true, false},
      {"any other character makes the number 0", 0x1E, "3x", 0x07, false, false},
      {"a number past 32 bits wraps", 0x07, "4294967297", 0x0F, true, false},
  };
  for (const Case& c : cases) {
    RecordingScreen screen;
    CodeState state;
    state.attr = c.attr;
    InterpretAnsi("\x1B[" + c.params + "mX", state, screen);
    EXPECT_EQ(state.attr, c.result) << c.what;
    EXPECT_EQ(state.bold, c.bold) << c.what;
    EXPECT_EQ(state.blink, c.blink) << c.what;
    EXPECT_EQ(screen.log, "[" + std::to_string(c.result) + "]X") << c.what;
  }
}

TEST(ConsoleCodes, BoldAndBlinkCarryOverToTheNextCode) {
  RecordingScreen screen;
  CodeState state;
  InterpretAnsi("\x1B[1;5;31m", state, screen);
  EXPECT_EQ(state.attr, 0x8C);
  // A colour alone keeps the bold and blink set before.
  InterpretAnsi("\x1B[34m", state, screen);
  EXPECT_EQ(state.attr, 0x89);
  InterpretAnsi("\x1B[0;34m", state, screen);
  EXPECT_EQ(state.attr, 0x01);
}

TEST(ConsoleCodes, CursorStaysOnTheScreen) {
  RecordingScreen screen;
  CodeState state;
  InterpretAnsi("\x1B[99;200H\x1B[s\x1B[5A\x1B[0;0f\x1B[u\x1B[3D", state, screen);
  EXPECT_EQ(screen.log, "@80,25@80,20@1,1@80,25@77,25");
  // An ESC of no code and a code cut off by the line's end are text and
  // nothing.
  screen.log.clear();
  InterpretAnsi("a\x1B" "b\x1B[2", state, screen);
  EXPECT_EQ(screen.log, "[7]a\x1B" "b");
  screen.log.clear();
  const std::string avatar = std::string("\x16\x08\x1E\x63", 4) + "\x16\x05" + std::string("\x19-\x02", 3) + "\x16\x07";
  InterpretAvatar(avatar, state, screen);
  EXPECT_EQ(screen.log, "@80,25@79,25[7]--eol");
}

}  // namespace
}  // namespace korvel::platform
