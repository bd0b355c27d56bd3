// Justification of plain lines.
#include "present/justify.h"

#include <gtest/gtest.h>

#include <string>

#include "present/substitutions.h"

namespace korvel {
namespace {

struct Case {
  const char* line;
  int width;
  const char* expected;
};

TEST(JustifyLine, LinesOfTheInstallationItem) {
  const Case cases[] = {
      // Visible length 79 already: unchanged.
      {"doors.  With this installation, your SysOp will be able to display news for the", 79,
       "doors.  With this installation, your SysOp will be able to display news for the"},
      // Five blanks to spread: left, right, left, right, left; the right side
      // passes over the gap before "a" because of the left insertions.
      {"aborting; don't fret, it's nothing you can't read again.  To |11REREAD|03 a news", 79,
       "aborting;  don't  fret,  it's nothing you can't read again.  To  |11REREAD|03 a  news"},
      // One blank: the left cursor starts in the indentation.
      {"     Your SysOp has chosen to install |14NEWS|03, one of today's most versatile news", 79,
       "      Your SysOp has chosen to install |14NEWS|03, one of today's most versatile news"},
  };
  for (const Case& c : cases) EXPECT_EQ(JustifyLine(c.line, c.width), c.expected) << c.line;
}

TEST(JustifyLine, WidensEveryBlankThenSpreadsTheRest) {
  const Case cases[] = {
      {"a b", 5, "a   b"},
      {"a b c", 8, "a   b  c"},
      {"a b c", 9, "a   b   c"},
      {"a b c", 5, "a b c"},   // already wide enough
      {"abc", 10, "abc"},      // no blank
      {"|12|14", 10, "|12|14"},  // nothing visible
      {"wide line", 4, "wide line"},
  };
  for (const Case& c : cases) EXPECT_EQ(JustifyLine(c.line, c.width), c.expected) << c.line;
}

// Whatever the blanks look like, only blanks are added, the line reaches the
// width (unless the 255-character limit stops it) and nothing is lost.
TEST(JustifyLine, CrowdedBlanksStayWithinTheLine) {
  const std::string lines[] = {
      "a          b",
      "          x",
      "x          ",
      " ",
      "   ",
      "|09a |10b",
      std::string(200, 'q') + " " + std::string(40, 'r'),
      "a " + std::string(240, 'b'),
  };
  for (const std::string& line : lines) {
    for (int width : {1, 2, 13, 40, 79}) {
      std::string out = JustifyLine(line, width);
      std::string squeezedIn, squeezedOut;
      for (char c : line)
        if (c != ' ') squeezedIn += c;
      for (char c : out)
        if (c != ' ') squeezedOut += c;
      EXPECT_EQ(squeezedOut, squeezedIn) << line << " / " << width;
      EXPECT_LE(out.size(), 255u);
      int expected = std::max(VisibleLength(line), width);
      if (out.size() < 255) {
        EXPECT_EQ(VisibleLength(out), expected) << line << " / " << width;
      }
    }
  }
}

}  // namespace
}  // namespace korvel
