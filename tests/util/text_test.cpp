/*
 * Checks the text helpers on numbers, padding, trimming, searching and hex, and those that read
 * the clock or the disk. Several expectations fix limits a caller must know: results stop at 255
 * characters, a repeat count is taken as 16 bits, and positions count from 1. The clock test sets
 * the program clock and resets it afterwards; the file test works in a scratch directory.
 */
#include "util/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/clock.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

TEST(TextTest, NumbersToText) {
  EXPECT_EQ(LongToText(0), "0");
  // Written as a subtraction because 2147483648 does not fit an int literal. The same form recurs
  // in the cases of TextToLong.
  EXPECT_EQ(LongToText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(LongToText(436752000), "436752000");
  struct {
    int32_t value;
    const char* text;
  } two[] = {{0, "00"}, {7, "07"}, {12, "12"}, {123, "123"}, {-5, "-5"}};
  for (const auto& c : two) EXPECT_EQ(TwoDigits(c.value), c.text) << c.value;
}

// Blanks are skipped in front only; any other stray character, even a trailing blank, makes the
// result 0. Values too large wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1.
TEST(TextTest, TextToLong) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {" 42", 42},     {"42", 42},     {"  -17", -17},  {"+8", 8},
      {"42x", 0},      {"", 0},        {"   ", 0},     {"-", 0},
      {"4 2", 0},      {"42 ", 0},     {"x42", 0},     {"007", 7},
      {"2147483647", 2147483647},      {"2147483648", -2147483647 - 1},
      {"4294967297", 1},               {"-2147483648", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextTest, PaddingRepeatingCentring) {
  EXPECT_EQ(PadRight("NEWS", 7), "NEWS   ");
  // A text longer than the width is kept whole; only the 255 limit shortens it, as with the width
  // of 300 below.
  EXPECT_EQ(PadRight("0123456789", 5), "0123456789");
  EXPECT_EQ(PadLeft("42", 5), "   42");
  EXPECT_EQ(PadLeft("0123456789", 5), "0123456789");
  EXPECT_EQ(PadRight("x", 300).size(), 255u);
  EXPECT_EQ(CenterText("0123456789", 80), std::string(35, ' ') + "0123456789");
  // Half of the 3 spare columns, rounded down, is 1. Nothing is added on the right.
  EXPECT_EQ(CenterText("0123456789", 13), " 0123456789");
  EXPECT_EQ(CenterText("0123456789", 4), "0123456789");
  EXPECT_EQ(RepeatText("\xC4", 5), "\xC4\xC4\xC4\xC4\xC4");
  EXPECT_EQ(RepeatText("ab", 0), "");
  EXPECT_EQ(RepeatText("ab", -3), "");
  std::string cut;
  // 200 pairs would make 400 characters. The cut at 255 falls inside a pair, so the expected text
  // ends in 'a'.
  for (int i = 0; i < 255; ++i) cut.push_back(i % 2 == 0 ? 'a' : 'b');
  EXPECT_EQ(RepeatText("ab", 200), cut);
  EXPECT_EQ(RepeatText("ab", 65536 + 2), "abab");  // the count is 16 bits
  EXPECT_EQ(Cut("ABCDEF", 3), "ABC");
  EXPECT_EQ(Cut("AB", 3), "AB");
}

TEST(TextTest, CaseAndTrimming) {
  // Only a to z change: '{', the character right after 'z', and the byte 0x84 stay as they are.
  EXPECT_EQ(UpperText("Korvel /l:news \x84z{"), "KORVEL /L:NEWS \x84Z{");
  EXPECT_EQ(UpperChar('q'), 'Q');
  EXPECT_EQ(UpperChar('\xE4'), '\xE4');
  EXPECT_EQ(TrimLeft("  NEWS.ZIP"), "NEWS.ZIP");
  // NUL and 0xFF are trimmed like blanks. The explicit length keeps the leading NUL from ending
  // the string at once.
  EXPECT_EQ(TrimLeft(std::string("\0\xFF NEWS ", 8)), "NEWS ");
  // The tenth byte is the literal's own closing NUL, which is trimmed with the rest.
  EXPECT_EQ(TrimRight(std::string("NEWS \0\xFF  ", 10)), "NEWS");
  EXPECT_EQ(TrimRight("   "), "");
  EXPECT_EQ(TrimRight("\tNEWS\t"), "\tNEWS\t");
}

// Replaced text is not searched again, otherwise "a" to "aa" would never end. The search minds
// case, and an empty search text changes nothing.
TEST(TextTest, ReplaceAllGoesOnAfterTheReplacement) {
  struct {
    const char* text;
    const char* search;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"%P and %P", "%P", "2", "2 and 2"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"%B%B", "%B", "%B%B", "%B%B%B%B"},
      {"GSZ.EXE %F", "%f", "X", "GSZ.EXE %F"},
      {"abc", "", "x", "abc"},
      {"aXbXc", "X", "", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.result) << c.text;
  }
  EXPECT_EQ(ReplaceAll(std::string(200, 'a'), "a", "bb").size(), 255u);
}

TEST(TextTest, SearchingAndPaths) {
  EXPECT_TRUE(CharIn('Y', "YN"));
  EXPECT_FALSE(CharIn('Q', "YN"));
  // The backslashes stand at 3 and 7 counted from 1, which leaves 0 free to mean not found.
  EXPECT_EQ(LastPos('\\', "C:\\BBS\\GSZ.EXE"), 7);
  EXPECT_EQ(LastPos('\\', "GSZ.EXE"), 0);
  EXPECT_EQ(WithBackslash("C:\\BBS"), "C:\\BBS\\");
  EXPECT_EQ(WithBackslash("C:\\BBS\\"), "C:\\BBS\\");
  // An empty path becomes a lone backslash, which names the root and not the current directory.
  EXPECT_EQ(WithBackslash(""), "\\");
}

TEST(TextTest, GroupThousandsAndHex) {
  EXPECT_EQ(GroupThousands(""), "");
  EXPECT_EQ(GroupThousands("123"), "123");
  EXPECT_EQ(GroupThousands("1234"), "1,234");
  EXPECT_EQ(GroupThousands("123456"), "123,456");
  EXPECT_EQ(GroupThousands("1234567"), "1,234,567");
  EXPECT_EQ(GroupThousands("1234567890"), "1,234,567,890");
  EXPECT_EQ(GroupThousands("123456789012"), "123,456,789,012");
  // Past ten digits the commas stop at the third one.
  EXPECT_EQ(GroupThousands("1234567890123"), "1234,567,890,123");

  EXPECT_EQ(HexByte(0x0A), "0A");
  EXPECT_EQ(HexByte(0xFF), "FF");
  // The width is fixed by the function, not the value: two, four or eight digits, filled with
  // zeros.
  EXPECT_EQ(HexWord(255), "00FF");
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(HexLong(65536), "00010000");
  EXPECT_EQ(HexLong(0xDEADBEEF), "DEADBEEF");
}

TEST(TextTest, ClockTexts) {
  platform::DateTime moment;
  moment.year = 2005;
  moment.month = 3;
  moment.day = 7;
  moment.hour = 9;
  moment.minute = 4;
  moment.second = 2;
  platform::SetClock(moment);
  EXPECT_EQ(TimeHM(), "09:04");
  // Only the hours and minutes are compared; the digits of the seconds are left out.
  EXPECT_EQ(TimeHMS().substr(0, 6), "09:04:");
  EXPECT_EQ(DateMDY(), "03/07/05");
  EXPECT_EQ(DateLong(), "Mon 07 Mar 05");
  moment.year = 1993;
  moment.month = 11;
  moment.day = 6;
  platform::SetClock(moment);
  EXPECT_EQ(DateMDY(), "11/06/93");
  // No weekday is set in the moment, so "Sat" has to come from the date.
  EXPECT_EQ(DateLong(), "Sat 06 Nov 93");
  platform::ResetClock();
}

TEST(TextTest, FileExistsSeesFilesButNotDirectories) {
  const testing::ScratchDir scratch("text");
  const std::string& root = scratch.Path();
  std::filesystem::create_directories(root + "/Sub");
  std::ofstream(root + "/gsz.exe") << "x";
  std::ofstream(root + "/.hidden") << "x";
  // The file on disk is gsz.exe, so the lookup must ignore case and take a backslash as separator.
  EXPECT_TRUE(FileExists(root + "\\GSZ.EXE"));
  EXPECT_TRUE(FileExists(root + "/.HIDDEN"));
  EXPECT_FALSE(FileExists(root + "\\SUB"));
  EXPECT_FALSE(FileExists(root + "\\DSZ.EXE"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace korvel
