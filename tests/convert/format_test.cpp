/*
 * Checks the conversion steps by direct calls, without files or processes. The first group builds
 * a sealed block header and reads day numbers; the second rewrites codes in text lines, fills an
 * index record from a header line of the kind the first group writes, and cuts extensions from
 * file names. Each test is a table or a few fixed examples and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/format220.h"
#include "convert/format300.h"
#include "store/news_record.h"

namespace korvel::convert {
namespace {

TEST(Format220, SealLineOfTheReferenceBlock) {
  // Empty flags, day 2449298, author SysOp.
  EXPECT_EQ(SealLine220("2449298 0  s0 SysOp"), "608d d1456a5f");
  // The header ends with the same seal as above, so the seal covers the fields joined by blanks;
  // the empty flags account for the two blanks in a row.
  EXPECT_EQ(BlockHeader220(2449298, "", "SysOp"),
            "^BEGIN^\r\n2449298 0 \r\ns0\r\nSysOp\r\n608d d1456a5f\r\n");
}

TEST(Format220, DayNumberLines) {
  struct Case {
    const char* line;
    bool ok;
    int32_t value;
  } cases[] = {
      {"2449298", true, 2449298},       {"  2449298", true, 2449298},
      {"2449298 rest ignored", true, 2449298}, {"", false, 0},
      {"abc", false, 0},                {"2449298x", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1, a value no row expects, so a call that reports success without storing
    // anything is caught.
    int32_t value = -1;
    EXPECT_EQ(ReadDayNumber(c.line, value), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

TEST(Format300, LineConversions) {
  // A colour letter turns into its place in the alphabet, so ^A gives |01 and ^O gives |15, while
  // ^P is left alone. Both @H and @N become %HANDLE%.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"^BHello @F!", "|02Hello %FIRST%!"},
      {"^A^O^P", "|01|15^P"},
      {"@R @H @N @L", "%NAME% %HANDLE% %HANDLE% %LAST%"},
      {";A", ";VERIFY"},
      {";H", ";VERIFY HANGUP"},
      {"Press ;A", "Press ;A"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertLine300(c.in), c.out) << c.in;
}

TEST(Format300, BlockHeaderGivesDateTimeAndFlags) {
  NewsIndexRecord record;
  // The second number counts minutes since midnight: 720 / 60 = 12, hence 12:00.
  ApplyBlockHeader("2449298 720 \x01\x02\x0E", record);
  EXPECT_EQ(record.PostDate(), "11/06/93");
  EXPECT_EQ(record.PostTime(), "12:00");
  EXPECT_TRUE(record.Abortable());
  EXPECT_TRUE(record.ReadOnce());
  EXPECT_EQ(record.DeletionDays(), 14);

  NewsIndexRecord plain;
  // Without flag bytes both switches stay off and the days are 0. The year has two digits, so 2000
  // reads 00.
  ApplyBlockHeader("2451545 0 ", plain);
  EXPECT_EQ(plain.PostDate(), "01/01/00");
  EXPECT_EQ(plain.PostTime(), "00:00");
  EXPECT_FALSE(plain.Abortable());
  EXPECT_FALSE(plain.ReadOnce());
  EXPECT_EQ(plain.DeletionDays(), 0);
}

TEST(Format300, BaseNameCutsOnlyTheExtension) {
  EXPECT_EQ(BaseName("NEWS.DAT"), "NEWS");
  EXPECT_EQ(BaseName("NEWS"), "NEWS");
  EXPECT_EQ(BaseName("C:\\BBS\\NEWS.DAT"), "C:\\BBS\\NEWS");
  // The dot that starts the path is not taken for an extension; the cut comes at the one in the
  // file's own name.
  EXPECT_EQ(BaseName("./old/news.dat"), "./old/news");
}

}  // namespace
}  // namespace korvel::convert
