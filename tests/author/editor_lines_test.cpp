// The editor's text rules that need no caller: the colour at the end of a
// line and the right margin.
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
