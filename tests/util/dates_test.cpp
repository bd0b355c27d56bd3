/*
 * Checks date arithmetic, comparison and wording on fixed inputs, then the queries that read a
 * file's date and size on real files. Text dates carry two-digit years, so the expected results
 * depend on which century a year falls in. The test of today's date sets the program clock first
 * and resets it at the end. The file test makes its files in a scratch directory through a
 * fixture, then asks for them by DOS-style names.
 */
#include "util/dates.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/clock.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

// The cases sit on both sides of the pivot: 79 gives 2079 and 80 gives 1980. A year already
// written in full passes unchanged.
TEST(DatesTest, FullYearPivot) {
  struct {
    int yy, full;
  } cases[] = {{80, 1980}, {93, 1993}, {99, 1999}, {0, 2000}, {25, 2025}, {79, 2079}, {1994, 1994}};
  for (const auto& c : cases) EXPECT_EQ(FullYear(c.yy), c.full) << c.yy;
}

TEST(DatesTest, JulianDayAndItsInverse) {
  EXPECT_EQ(JulianDay(11, 6, 1993), 2449298);
  EXPECT_EQ(JulianDay(1, 1, 2000), 2451545);
  // 2000 divides by 400 and has a 29 February, so the difference is 2; 2100 is a century year
  // without one.
  EXPECT_EQ(JulianDay(3, 1, 2000) - JulianDay(2, 28, 2000), 2);
  EXPECT_EQ(JulianDay(3, 1, 2100) - JulianDay(2, 28, 2100), 1);
  // Every day from 1980 to 2100 comes back as the same calendar date.
  int32_t previousDay = 0;
  for (int32_t j = JulianDay(1, 1, 1980); j <= JulianDay(12, 31, 2100); ++j) {
    int32_t m = 0, d = 0, y = 0;
    JulianToDate(j, m, d, y);
    ASSERT_EQ(JulianDay(m, d, y), j) << m << "/" << d << "/" << y;
    // The day either goes up by one or starts again at 1. With previousDay at 0, the first date, 1
    // January 1980, passes too.
    ASSERT_TRUE(d == previousDay + 1 || d == 1) << m << "/" << d << "/" << y;
    previousDay = d;
  }
  int32_t m = 0, d = 0, y = 0;
  JulianToDate(2451545, m, d, y);
  // Month, day and year packed in one number: 1 * 1000000 + 1 * 10000 + 2000.
  EXPECT_EQ(m * 1000000 + d * 10000 + y, 1012000);
}

TEST(DatesTest, TodayJulianFollowsTheProgramClock) {
  platform::DateTime moment;
  moment.year = 2025;
  moment.month = 1;
  moment.day = 5;
  moment.hour = 12;
  platform::SetClock(moment);
  EXPECT_EQ(TodayJulian(), JulianDay(1, 5, 2025));
  // The set clock would outlast this test. A failed EXPECT does not return, so the reset is
  // reached either way.
  platform::ResetClock();
}

TEST(DatesTest, DateSecondsOrdersMoments) {
  // The arguments run year, month, day, unlike JulianDay's month, day, year. The value is 5055
  // days of 86400 seconds.
  EXPECT_EQ(DateSeconds(1993, 11, 6, 0, 0), 436752000);
  EXPECT_EQ(DateSeconds(1980, 1, 1, 0, 0), 172800);
  // The last day of 1992 and the first of 1993 share one value, so differences across a new year
  // are not exact elapsed time.
  EXPECT_EQ(DateSeconds(1992, 12, 31, 8, 15), DateSeconds(1993, 1, 1, 8, 15));
  EXPECT_LT(DateSeconds(1992, 2, 28, 23, 59), DateSeconds(1992, 2, 29, 0, 0));
  EXPECT_LT(DateSeconds(1992, 3, 1, 23, 59), DateSeconds(1992, 3, 2, 0, 0));
  // Beyond 2048 a 32-bit value would wrap; this one does not.
  EXPECT_LT(DateSeconds(2047, 12, 31, 23, 59), DateSeconds(2079, 1, 1, 0, 0));
  EXPECT_GT(DateSeconds(2079, 1, 1, 0, 0), 0x7FFFFFFF);
  EXPECT_EQ(TextDateSeconds("11/06/93", "00:00"), 436752000);
  EXPECT_EQ(TextDateSeconds("01/05/25", "10:30"), DateSeconds(2025, 1, 5, 10, 30));
  // Fields that are not numbers count as 0, and year 0 then becomes 2000 through the pivot.
  EXPECT_EQ(TextDateSeconds("xx/yy/zz", "ab:cd"), DateSeconds(2000, 0, 0, 0, 0));
}

// The post's date and time come first, the moment compared with second. Equality counts as newer,
// and one minute earlier does not.
TEST(DatesTest, ItemIsNewer) {
  struct {
    const char *postDate, *postTime, *date, *time;
    bool newer;
  } cases[] = {
      {"11/06/93", "14:30", "11/06/93", "14:30", true},   // exactly the moment
      {"11/06/93", "14:29", "11/06/93", "14:30", false},
      {"11/07/93", "00:00", "11/06/93", "23:59", true},
      {"01/05/25", "09:00", "12/30/24", "18:00", true},   // into the 2000s
      {"12/30/99", "09:00", "01/02/00", "09:00", false},  // across the century
      {"01/02/00", "09:00", "12/30/99", "09:00", true},
      {"02/29/24", "00:00", "02/28/24", "23:59", true},
      {"06/15/79", "12:00", "06/15/80", "12:00", true},   // 79 is 2079
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ItemIsNewer(c.postDate, c.postTime, c.date, c.time), c.newer)
        << c.postDate << " " << c.postTime << " vs " << c.date << " " << c.time;
  }
}

// Long names bring an ordinal ending, short names a plain day number. 11th is there because it
// ends in 1 yet does not take "st".
TEST(DatesTest, LongDate) {
  struct {
    const char* date;
    bool longNames, withDay;
    const char* text;
  } cases[] = {
      {"11/06/93", true, true, "Saturday November 6th, 1993"},
      {"11/06/93", true, false, "November 6th, 1993"},
      {"11/06/93", false, true, "Sat Nov 6, 1993"},
      {"01/21/94", true, true, "Friday January 21st, 1994"},
      {"02/22/00", true, true, "Tuesday February 22nd, 2000"},
      {"01/05/25", true, true, "Sunday January 5th, 2025"},
      {"03/23/24", false, true, "Sat Mar 23, 2024"},
      {"12/03/31", true, false, "December 3rd, 2031"},
      {"08/11/95", true, false, "August 11th, 1995"},
  };
  for (const auto& c : cases) EXPECT_EQ(LongDate(c.date, c.longNames, c.withDay), c.text) << c.date;
}

TEST(DatesTest, SmallTexts) {
  EXPECT_EQ(PluralS(1), "");
  EXPECT_EQ(PluralS(0), "s");
  EXPECT_EQ(PluralS(-1), "s");
  EXPECT_EQ(ItOrThem(1), "it");
  EXPECT_EQ(ItOrThem(2), "them");
  EXPECT_EQ(YesNoText(true), "Yes");
  EXPECT_EQ(YesNoText(false), "No");
}

class FileDatesTest : public ::testing::Test {
 protected:
  // A file with the given local modification time.
  void Make(const std::string& name, const std::string& bytes, int y, int mo, int d, int h, int mi) {
    std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    // Value-initialised, so the fields not set below are zero when mktime reads them.
    struct tm local {};
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    // Seconds that are not zero show that they are dropped, not rounded: 23:30:45 must still read
    // as 23:30.
    local.tm_sec = 45;
    // Leaves it to mktime to find out whether summer time applies on that date.
    local.tm_isdst = -1;
    time_t t = mktime(&local);
    struct timeval times[2] = {{t, 0}, {t, 0}};
    // The stream above was a temporary and is closed by now, so no later write can replace the
    // time set here.
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }
  // Must stay declared before root_, whose initialiser reads its path.
  testing::ScratchDir scratch_{"dates"};
  const std::string root_ = scratch_.Path();
};

TEST_F(FileDatesTest, FileIsNewerDateTextAndSize) {
  Make("NEWS0105.ANS", "0123456789", 2025, 1, 5, 23, 30);
  Make("NEWS1106.ASC", "abc", 1993, 11, 6, 7, 5);
  std::string dir = root_ + "\\";

  EXPECT_TRUE(FileIsNewer(dir + "NEWS0105.*", "01/05/25", "00:00"));
  EXPECT_TRUE(FileIsNewer(dir + "NEWS0105.*", "01/05/25", "23:30"));
  // The file is from 23:30:45, so a moment given as 23:31 is already later.
  EXPECT_FALSE(FileIsNewer(dir + "NEWS0105.*", "01/05/25", "23:31"));
  EXPECT_FALSE(FileIsNewer(dir + "NEWS0105.*", "01/06/25", "00:00"));
  EXPECT_TRUE(FileIsNewer(dir + "NEWS0105.*", "12/31/99", "23:59"));
  // No file matches, and the answer is false even against the earliest year the pivot allows.
  EXPECT_FALSE(FileIsNewer(dir + "NEWS0000.*", "01/01/80", "00:00"));

  EXPECT_EQ(FileDateText(dir + "news0105.ans"), "01/05/25 23:30");
  EXPECT_EQ(FileDateText(dir + "NEWS1106.ASC"), "11/06/93 07:05");
  EXPECT_EQ(FileDateText(dir + "NONE.ASC"), "00/00/00 00:00");
  EXPECT_EQ(FileSizeOf(dir + "NEWS0105.ANS"), 10);
  // The wildcard matches only NEWS1106.ASC, which holds the three bytes "abc".
  EXPECT_EQ(FileSizeOf(dir + "NEWS????.ASC"), 3);
  EXPECT_EQ(FileSizeOf(dir + "NONE.ASC"), 0);
}

}  // namespace
}  // namespace korvel
