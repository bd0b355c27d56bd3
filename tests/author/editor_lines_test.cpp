// The editor's text rules that need no caller: the colour at the end of a
// line, where the cursor may stand in a line and the right margin.
#include "author/editor_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

TEST(LineEndColour, AppliesEveryWholeCodeOfTheLinesBefore) {
  struct Case {
    std::vector<std::string> lines;
    int attr;
  };
  const Case cases[] = {
      {{}, 3},
      {{"plain"}, 3},
      {{"|12red"}, 12},
      {{"|12red", "|17on blue"}, 0x1C},
      {{"|17|14", "|16back"}, 14},        // |16 sets the background to black
      {{"|1", "2"}, 3},                   // a code never runs across lines
      {{"|12|1x"}, 12},                   // "|1x" is text
      {{"a|3b", "|099"}, 9},              // "|3" is text; "|09" then "9"
      {{"|25blink"}, 0x93},               // 25 is background 9: blink, on blue
      {{"|29|15"}, 0xDF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinesEndColour(c.lines.data(), c.lines.size()), c.attr)
        << (c.lines.empty() ? "(none)" : c.lines.back());
}

TEST(LineEndColour, OfTheEditorsLines) {
  EditorState e;
  e.Allocate(5);
  e.Line(1) = "|10green";
  e.Line(2) = "|20red back";
  e.Line(3) = "|07";
  EXPECT_EQ(e.LineEndColour(0), 3);
  EXPECT_EQ(e.LineEndColour(1), 10);
  EXPECT_EQ(e.LineEndColour(2), 0x4A);
  EXPECT_EQ(e.LineEndColour(3), 0x47);
  EXPECT_EQ(e.LineEndColour(9), 0x47);  // past the table: the table's end
}

// The cursor goes over what shows: the codes before a character are
// passed with it, and it stands after them, before the character.
TEST(Cursor, MovesOverWhatShowsAndStandsAfterTheCodesBeforeIt) {
  struct Case {
    const char* line;
    size_t at;
    size_t left, right;
    int column;
  };
  const Case cases[] = {
      {"abc", 3, 2, 3, 3},
      {"abc", 0, 0, 1, 0},
      {"ab|12cd", 7, 6, 7, 4},
      {"ab|12cd", 5, 1, 6, 2},    // before c, after the code: left of b
      {"ab|12cd", 1, 0, 5, 1},    // right of b: after the code
      {"ab|12", 5, 1, 5, 2},      // a code at the end: the end
      {"|12ab", 3, 3, 4, 0},      // nothing shows before the first character
      {"a|12|14b", 7, 0, 8, 1},   // two codes in a row pass as one
      {"a||12b", 5, 1, 6, 2},     // a bar before a code is a character
      {"|1x", 2, 1, 3, 2},        // "|1x" is text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CursorLeft(c.line, c.at), c.left) << c.line << " at " << c.at;
    EXPECT_EQ(CursorRight(c.line, c.at), c.right) << c.line << " at " << c.at;
    EXPECT_EQ(ShownColumn(c.line, c.at), c.column) << c.line << " at " << c.at;
  }
  EXPECT_EQ(CursorHome("|12|14ab"), 6u);
  EXPECT_EQ(CursorHome("ab"), 0u);
  EXPECT_EQ(PastCodes("ab|12cd", 2), 5u);
  EXPECT_EQ(ColourAfter(0x13, "ab|12c"), 0x1C);
  EXPECT_EQ(ColourAfter(0x13, "|20"), 0x43);
}

TEST(Margin, WrapsAtVisibleWidth78OrStoredLength95) {
  struct Case {
    std::string line;
    bool atMargin;
    size_t blank;
  };
  const std::string codes = [] {
    std::string s;
    for (int i = 0; i < 19; ++i) s += "|12a";  // 76 stored, 19 shown
    return s;
  }();
  const Case cases[] = {
      // A word crossing column 78 after a blank at 73: cut there.
      {std::string(72, 'a') + " wrapp", true, 73},
      // The last blank at 70 is not after 70: the line breaks whole.
      {std::string(69, 'a') + " " + std::string(8, 'b'), true, 0},
      {std::string(70, 'a') + " " + std::string(7, 'b'), true, 71},
      {std::string(78, 'a'), true, 0},
      {std::string(77, 'a'), false, 0},
      // Pipe codes count for nothing on screen but fill the stored line.
      {codes + std::string(18, 'x'), false, 0},
      {codes + std::string(19, 'x'), true, 0},
      {codes + "xxxxxxxxxx xxxxxxxx", true, 87},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AtMargin(c.line), c.atMargin) << c.line;
    if (c.atMargin) {
      EXPECT_EQ(WrapBlank(c.line), c.blank) << c.line;
    }
  }
}

}  // namespace
}  // namespace korvel
