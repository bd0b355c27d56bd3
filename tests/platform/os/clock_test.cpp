/*
 * Checks a clock that starts at a chosen moment and runs on from there, and the weekday arithmetic
 * that goes with it. The moment comes from SetClock or from KORVEL_NOW, which the tests set before
 * they call ResetClock. Weekdays count from Sunday as 0 to Saturday as 6.
 */
#include "platform/os/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace korvel::platform {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The variable goes before the reset, so that neither it nor a moment set by a test reaches
    // the next one.
    unsetenv("KORVEL_NOW");
    ResetClock();
  }
};

DateTime Moment(int y, int mo, int d, int h, int mi, int s) {
  DateTime dt;
  dt.year = y;
  dt.month = mo;
  dt.day = d;
  dt.hour = h;
  dt.minute = mi;
  dt.second = s;
  return dt;
}

TEST_F(ClockTest, SetClockFixesTheMomentAndItsWeekday) {
  SetClock(Moment(2024, 2, 29, 13, 45, 10));
  DateTime now = Now();
  EXPECT_EQ(now.year, 2024);
  EXPECT_EQ(now.month, 2);
  EXPECT_EQ(now.day, 29);
  EXPECT_EQ(now.hour, 13);
  EXPECT_EQ(now.minute, 45);
  // The clock is running, so the second is only a lower bound.
  EXPECT_GE(now.second, 10);
  EXPECT_EQ(now.weekday, 4);  // Thursday
}

TEST_F(ClockTest, FixedClockRunsOnAcrossTheYearEnd) {
  SetClock(Moment(1999, 12, 31, 23, 59, 59));
  int64_t before = MonotonicMillis();
  // One second is left before midnight, so 1100 ms must carry the second, the day, the month and
  // the year over.
  SleepMillis(1100);
  EXPECT_GE(MonotonicMillis() - before, 1100);
  DateTime now = Now();
  EXPECT_EQ(now.year, 2000);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.weekday, 6);  // Saturday
}

TEST_F(ClockTest, EnvironmentStartsTheClock) {
  setenv("KORVEL_NOW", "2025-01-05 08:30:00", 1);
  ResetClock();
  DateTime now = Now();
  EXPECT_EQ(now.year, 2025);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 5);
  EXPECT_EQ(now.hour, 8);
  EXPECT_EQ(now.minute, 30);
  EXPECT_EQ(now.weekday, 0);
  // An explicit setting wins over the environment.
  SetClock(Moment(1993, 11, 6, 0, 0, 0));
  EXPECT_EQ(Now().year, 1993);
}

TEST_F(ClockTest, MalformedEnvironmentFallsBackToTheSystemClock) {
  setenv("KORVEL_NOW", "tomorrow", 1);
  ResetClock();
  time_t t = time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  DateTime now = Now();
  // The year can only differ if the test straddles a new year's midnight.
  EXPECT_NEAR(now.year, local.tm_year + 1900, 1);
  // Compared with the clock's own date rather than with local, so a midnight between the two
  // readings does no harm.
  EXPECT_EQ(now.weekday, WeekdayOf(now.year, now.month, now.day));
}

TEST(WeekdayOfTest, KnownDates) {
  struct Case {
    int y, m, d, weekday;
  } cases[] = {
      {1980, 1, 1, 2}, {1993, 11, 6, 6}, {1994, 1, 21, 5}, {2000, 1, 1, 6},
      {2000, 2, 29, 2}, {2024, 2, 29, 4}, {2025, 1, 5, 0}, {2100, 3, 1, 1},
  };
  // 2100 is no leap year: its 1 March is a Monday, 1, and a missed century rule would give 2.
  for (const Case& c : cases) {
    EXPECT_EQ(WeekdayOf(c.y, c.m, c.d), c.weekday) << c.y << "-" << c.m << "-" << c.d;
  }
}

}  // namespace
}  // namespace korvel::platform
