// The one clock of the program. Tests set it with SetClock or, for a whole
// process, the environment variable KORVEL_NOW="YYYY-MM-DD HH:MM:SS" (the
// clock then starts at that moment and runs on in real time).
#pragma once
#include <cstdint>

namespace korvel::platform {

struct DateTime {
  int year = 1980;   // full year
  int month = 1;     // 1-12
  int day = 1;       // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int weekday = 2;   // 0 = Sunday
};

DateTime Now();

// Fixes the wall clock at the given moment (it then advances with real time).
void SetClock(const DateTime& moment);
void ResetClock();  // back to the system clock (or KORVEL_NOW)

// Monotonic milliseconds since an arbitrary start; never jumps.
int64_t MonotonicMillis();
// The same clock read cheaply, at most a few milliseconds behind: for the
// checks a display loop makes after every line (time accounting, flush and
// hang-up intervals), where a precise reading would cost more than the line.
int64_t CoarseMillis();

// Sleeps without busy-waiting.
void SleepMillis(int64_t ms);

// Weekday (0 = Sunday) of a Gregorian date.
int WeekdayOf(int year, int month, int day);

}  // namespace korvel::platform
