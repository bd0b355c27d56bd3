/*
 * Checks TextScreen through its public calls: text goes in by Write, WriteRuns or VideoWrite, and
 * the cells, cursor, attribute and bells are read back. Two coordinate systems meet here, both
 * counting from 1: SetWindow, VideoWrite, At, CursorCol and CursorRow are absolute, while GotoXY,
 * WhereX and WhereY count from the window's top left. A test that needs both therefore sets the
 * window before it places the cursor. The parameterised test feeds one random stream to two
 * screens and compares them, so it needs no expected picture of its own.
 */
#include "platform/screen/text_screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

namespace korvel::platform {
namespace {

// Characters of row `row` from `from` to `to` (absolute, inclusive).
std::string RowText(const TextScreen& s, int row, int from = 1, int to = TextScreen::kCols) {
  std::string text;
  for (int col = from; col <= to; ++col) text.push_back(static_cast<char>(s.At(col, row).ch));
  return text;
}

TEST(TextScreenTest, StartsBlankLightGreyWithCursorHome) {
  TextScreen s;
  EXPECT_EQ(s.At(1, 1).ch, ' ');
  EXPECT_EQ(s.At(80, 25).attr, 7);
  EXPECT_EQ(s.CursorCol(), 1);
  EXPECT_EQ(s.CursorRow(), 1);
}

TEST(TextScreenTest, WrapsAtTheWindowEdgeToTheWindowLeft) {
  TextScreen s;
  s.SetWindow(11, 3, 20, 6);
  // The window is ten columns wide: A to J fill row 3, K and L go to columns 11 and 12 of row 4.
  // The cursor is then at absolute column 13, which is 13 - 11 + 1 = 3 within the window.
  s.Write("ABCDEFGHIJKL");
  EXPECT_EQ(RowText(s, 3, 11, 20), "ABCDEFGHIJ");
  EXPECT_EQ(RowText(s, 4, 11, 12), "KL");
  EXPECT_EQ(s.At(21, 3).ch, ' ') << "nothing is written right of the window";
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(s.WhereY(), 2);
  EXPECT_EQ(s.CursorCol(), 13);
  EXPECT_EQ(s.CursorRow(), 4);
}

TEST(TextScreenTest, ScrollMovesOnlyTheWindowAndBlanksItsBottomInTheCurrentAttribute) {
  TextScreen s;
  s.VideoWrite(1, 1, "status", 0x1B);
  s.VideoWrite(1, 25, "bottom", 0x1B);
  s.SetWindow(1, 2, 80, 4);
  s.Write("one\r\ntwo\r\nthree");
  // Set before the line feed, because that line feed is what scrolls: rows 2 to 4 are full, so
  // "one" drops out and the fresh bottom row is blanked in 0x4E. Rows that only move up keep their
  // 7.
  s.SetAttr(0x4E);
  s.Write("\r\nfour");
  EXPECT_EQ(RowText(s, 1, 1, 6), "status");
  EXPECT_EQ(RowText(s, 2, 1, 5), "two  ");
  EXPECT_EQ(RowText(s, 3, 1, 5), "three");
  EXPECT_EQ(RowText(s, 4, 1, 5), "four ");
  EXPECT_EQ(s.At(10, 4).attr, 0x4E) << "the new bottom row takes the current attribute";
  EXPECT_EQ(s.At(10, 3).attr, 7);
  EXPECT_EQ(RowText(s, 25, 1, 6), "bottom");
  EXPECT_EQ(s.At(1, 25).attr, 0x1B);
}

TEST(TextScreenTest, WritingTheLastCellOfTheWindowScrolls) {
  TextScreen s;
  s.GotoXY(80, 25);
  // The wrap happens as soon as the last cell is filled, not at the next character, so X has
  // already moved up to row 24.
  s.Write("X");
  EXPECT_EQ(s.At(80, 24).ch, 'X');
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorCol(), 1);
}

TEST(TextScreenTest, ControlBytes) {
  TextScreen s;
  s.SetWindow(5, 1, 80, 25);
  // After "ab" the cursor is at column 7. Two backspaces bring it to 5, the third has no effect,
  // and c replaces a while b stays.
  s.Write("ab\b\b\bc");
  EXPECT_EQ(RowText(s, 1, 5, 6), "cb") << "BS stops at the window's left edge and erases nothing";
  s.Write("\a\a");
  // Taking the bells also resets their count, hence the 0 on the second call.
  EXPECT_EQ(s.TakeBells(), 2);
  EXPECT_EQ(s.TakeBells(), 0);
  EXPECT_EQ(s.At(6, 1).ch, 'b') << "a bell leaves no cell behind";
  s.Write("\r");
  EXPECT_EQ(s.CursorCol(), 5);
  s.Write("\n");
  EXPECT_EQ(s.CursorCol(), 5) << "LF keeps the column";
  EXPECT_EQ(s.CursorRow(), 2);
  // Every other byte is a glyph, control codes and the upper half included.
  s.Write(std::string("\x01\x1b\x09\x0c\x00\xFF", 6));
  // The string above is given its length, 6, because its zero byte would otherwise end it early.
  const uint8_t expected[] = {0x01, 0x1B, 0x09, 0x0C, 0x00, 0xFF};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.At(5 + i, 2).ch, expected[i]) << i;
}

TEST(TextScreenTest, VideoWriteStoresCellsWithoutMovingTheCursor) {
  TextScreen s;
  s.GotoXY(10, 5);
  s.VideoWrite(76, 25, "ABCDEFGH", 0x1E);
  EXPECT_EQ(RowText(s, 25, 76, 80), "ABCDE") << "clipped at the right edge, no wrap";
  EXPECT_EQ(s.At(80, 25).attr, 0x1E);
  EXPECT_EQ(RowText(s, 24, 1, 3), "   ") << "no scroll";
  EXPECT_EQ(s.CursorCol(), 10);
  EXPECT_EQ(s.CursorRow(), 5);
  s.VideoWrite(1, 26, "gone", 7);  // off the screen: nothing happens
  s.VideoWrite(1, 0, "gone", 7);
  EXPECT_EQ(RowText(s, 1, 1, 4), "    ");
}

TEST(TextScreenTest, ClearsStayInsideTheWindow) {
  TextScreen s;
  // VideoWrite can fill all 25 rows to the last column; Write would scroll on reaching the bottom
  // right cell.
  for (int row = 1; row <= 25; ++row) s.VideoWrite(1, row, std::string(80, '#'), 7);
  s.SetWindow(1, 3, 80, 23);
  s.SetAttr(0x17);
  // Row 2 of a window that starts at row 3 is screen row 4.
  s.GotoXY(41, 2);
  s.ClearToEol();
  EXPECT_EQ(RowText(s, 4, 1, 40), std::string(40, '#'));
  EXPECT_EQ(RowText(s, 4, 41, 80), std::string(40, ' '));
  EXPECT_EQ(s.At(41, 4).attr, 0x17);
  EXPECT_EQ(s.CursorCol(), 41) << "clearing to the end of the line keeps the cursor";

  s.ClearWindow();
  EXPECT_EQ(RowText(s, 2), std::string(80, '#'));
  EXPECT_EQ(RowText(s, 3), std::string(80, ' '));
  EXPECT_EQ(RowText(s, 23), std::string(80, ' '));
  EXPECT_EQ(RowText(s, 24), std::string(80, '#'));
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorCol(), 1);
}

TEST(TextScreenTest, CursorIsRelativeToTheWindow) {
  TextScreen s;
  s.SetWindow(1, 3, 80, 25);
  s.GotoXY(5, 2);
  EXPECT_EQ(s.CursorRow(), 4);
  EXPECT_EQ(s.WhereY(), 2);
  s.GotoXY(5, 30);  // outside the window: ignored
  EXPECT_EQ(s.WhereY(), 2);
  // Shrinking the window puts the cursor at its top left.
  s.SetWindow(1, 1, 80, 23);
  EXPECT_EQ(s.CursorRow(), 1);
}


// Writing is deferred and most of a long stream is never drawn; the result
// must be what drawing every byte at once gives. `eager` looks at its cursor
// after every write, which applies the write there and then.
struct DeferredCase {
  const char* name;
  int left, top, right, bottom;
  int startX, startY;
  int lineFeedEvery;  // about one line end in this many pieces
};

class DeferredWriteTest : public ::testing::TestWithParam<DeferredCase> {};

TEST_P(DeferredWriteTest, LongStreamEndsAsIfDrawnAtOnce) {
  const DeferredCase& c = GetParam();
  TextScreen deferred, eager;
  for (TextScreen* s : {&deferred, &eager}) {
    s->VideoWrite(1, 25, "status line", 0x1F);
    s->SetWindow(c.left, c.top, c.right, c.bottom);
    s->GotoXY(c.startX, c.startY);
  }
  // Every cell, the cursor and the bells; looks at `deferred` (applying what
  // it holds) as a caller of the screen would.
  auto same = [&](const char* when) {
    // Stops at the first differing cell, so that one fault does not report up to 2000 of them.
    // Differences in cursor, bells or attribute are recorded too, but do not make the result
    // false.
    for (int row = 1; row <= TextScreen::kRows; ++row)
      for (int col = 1; col <= TextScreen::kCols; ++col) {
        const Cell a = deferred.At(col, row), b = eager.At(col, row);
        if (a.ch != b.ch || a.attr != b.attr) {
          ADD_FAILURE() << c.name << ", " << when << ": cell " << col << "," << row;
          return false;
        }
      }
    EXPECT_EQ(deferred.CursorCol(), eager.CursorCol()) << when;
    EXPECT_EQ(deferred.CursorRow(), eager.CursorRow()) << when;
    // Both counts are reset here, so each look compares the bells rung since the look before.
    EXPECT_EQ(deferred.TakeBells(), eager.TakeBells()) << when;
    EXPECT_EQ(deferred.Attr(), eager.Attr()) << when;
    return true;
  };
  // The fixed seed makes a failure repeatable, and only raw generator values are used, since the
  // library's distributions may differ between implementations.
  std::mt19937 random(20261222);
  const std::string glyphs = "abcdefghij KLMNOPQRST 0123456789 \xB0\xC4\xDB\xFE";
  size_t written = 0;
  int looks = 0;
  while (written < 700 * 1024) {
    std::string piece;
    // Four outcomes are special and the rest are text. With lineFeedEvery 3, three pieces in seven
    // are text; with 40, it is 40 in 44, so lines end mostly by wrapping.
    const unsigned kind = random() % static_cast<unsigned>(c.lineFeedEvery + 4);
    if (kind == 0) {
      piece = "\r\n";
    } else if (kind == 1) {
      piece = (random() % 2) != 0 ? "\n" : "\r";
    } else if (kind == 2) {
      piece = (random() % 2) != 0 ? "\b\b" : "\a";
    } else if (kind == 3) {
      const auto attr = static_cast<uint8_t>(random() % 256);
      // The attribute changes while `deferred` may still hold undrawn text, which must keep the
      // colour it was written in.
      deferred.SetAttr(attr);
      eager.SetAttr(attr);
      continue;
    } else {
      const size_t length = random() % 120;
      for (size_t i = 0; i < length; ++i) piece.push_back(glyphs[random() % glyphs.size()]);
    }
    deferred.Write(piece);
    eager.Write(piece);
    (void)eager.CursorRow();
    written += piece.size();
    // Looked at now and then in the middle as well, after stretches of many
    // lines or of a few.
    if (random() % 700 == 0) {
      ++looks;
      if (!same("in the middle")) return;
    }
  }
  // Guards against a run that hardly ever compared in the middle. Even the case with the longest
  // pieces, about 55 bytes on average, writes some 13,000 of them and so looks about 18 times.
  ASSERT_GT(looks, 5);
  same("at the end");
}

// The values are the window's left, top, right and bottom, the start column and row within it, and
// lineFeedEvery. In the one-row window every line feed scrolls.
INSTANTIATE_TEST_SUITE_P(
    Windows, DeferredWriteTest,
    ::testing::Values(DeferredCase{"whole screen", 1, 1, 80, 25, 1, 1, 3},
                      DeferredCase{"above a status line", 1, 1, 80, 24, 1, 12, 3},
                      DeferredCase{"narrow and short", 11, 3, 20, 6, 4, 2, 3},
                      DeferredCase{"few line ends, lines wrap", 1, 2, 80, 23, 40, 20, 40},
                      DeferredCase{"one row", 1, 10, 80, 10, 1, 1, 3}),
    [](const ::testing::TestParamInfo<DeferredCase>& param) {
      // GoogleTest does not accept blanks or commas in test names, so only letters and digits are
      // kept. The case names must still differ after that.
      std::string name;
      for (const char* p = param.param.name; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name.push_back(*p);
      return name;
    });

// Bells ring even in text that scrolls away unseen, written whole or in
// coloured stretches.
TEST(TextScreenTest, BellsRingWhenScrolledAway) {
  for (const bool inRuns : {false, true}) {
    TextScreen s;
    std::string text;
    // Every hundredth of the 3000 lines rings, which gives the 30 bells expected below.
    for (int i = 0; i < 3000; ++i) text += i % 100 == 0 ? "ring\a\r\n" : "line\r\n";
    // The second length is the remainder, not another half, so the runs cover the whole text even
    // if its size is odd.
    const ColourRun runs[] = {{static_cast<uint32_t>(text.size() / 2), 7},
                              {static_cast<uint32_t>(text.size() - text.size() / 2), 14}};
    if (inRuns)
      s.WriteRuns(text, runs, 2, /*mayRing=*/true);
    else
      s.Write(text);
    EXPECT_EQ(s.CursorRow(), TextScreen::kRows);
    EXPECT_EQ(s.TakeBells(), 30) << inRuns;
  }
}

TEST(TextScreenTest, ColouredRunsKeepTheCurrentAttribute) {
  TextScreen s;
  s.SetAttr(0x1E);
  // The lengths add up to the five characters of the text. The empty run in the middle must colour
  // nothing: column 4 gets 0x0B, not 0x0A.
  const ColourRun runs[] = {{3, 0x0C}, {0, 0x0A}, {2, 0x0B}};
  s.WriteRuns("RedCy", runs, 3);
  EXPECT_EQ(RowText(s, 1, 1, 5), "RedCy");
  EXPECT_EQ(s.At(1, 1).attr, 0x0C);
  EXPECT_EQ(s.At(3, 1).attr, 0x0C);
  EXPECT_EQ(s.At(4, 1).attr, 0x0B);
  EXPECT_EQ(s.Attr(), 0x1E);
  // Shows that the runs moved the cursor on to column 6 and that plain writing goes on in 0x1E.
  s.Write("x");
  EXPECT_EQ(s.At(6, 1).attr, 0x1E);
}

}  // namespace
}  // namespace korvel::platform
