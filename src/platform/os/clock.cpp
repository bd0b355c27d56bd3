#include "platform/os/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os/exit_chain.h"

namespace korvel::platform {
namespace {

// The wall clock is the system's local time, or a fixed start (SetClock,
// KORVEL_NOW) plus the real time that has passed since it was set.
bool gFixed = false;
bool gEnvChecked = false;
time_t gBaseLocal = 0;        // the fixed moment, as a timegm() of its fields
int64_t gBaseMonoMillis = 0;  // monotonic time when it was fixed

time_t FieldsToSeconds(int y, int mo, int d, int h, int mi, int s) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // The fields are kept as a naive local moment; UTC arithmetic keeps the
  // running-on free of daylight-saving jumps.
  return timegm(&t);
}

void Fix(time_t base) {
  gFixed = true;
  gBaseLocal = base;
  gBaseMonoMillis = MonotonicMillis();
}

void CheckEnvironment() {
  if (gEnvChecked) return;
  gEnvChecked = true;
  const char* env = std::getenv("KORVEL_NOW");
  if (env == nullptr) return;
  int y, mo, d, h = 0, mi = 0, s = 0;
  int n = std::sscanf(env, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (n >= 3 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h < 24 && mi >= 0 &&
      mi < 60 && s >= 0 && s < 62) {
    Fix(FieldsToSeconds(y, mo, d, h, mi, s));
  }
}

}  // namespace

DateTime Now() {
  CheckEnvironment();
  DateTime dt;
  struct tm t {};
  int hundredths = 0;
  if (gFixed) {
    int64_t elapsed = MonotonicMillis() - gBaseMonoMillis;
    time_t secs = gBaseLocal + static_cast<time_t>(elapsed / 1000);
    hundredths = static_cast<int>((elapsed % 1000) / 10);
    gmtime_r(&secs, &t);
  } else {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &t);
    hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  }
  dt.year = t.tm_year + 1900;
  dt.month = t.tm_mon + 1;
  dt.day = t.tm_mday;
  dt.hour = t.tm_hour;
  dt.minute = t.tm_min;
  dt.second = t.tm_sec;
  dt.hundredths = hundredths;
  dt.weekday = t.tm_wday;
  return dt;
}

void SetClock(const DateTime& moment) {
  gEnvChecked = true;  // an explicit setting wins over the environment
  Fix(FieldsToSeconds(moment.year, moment.month, moment.day, moment.hour, moment.minute,
                      moment.second));
}

void ResetClock() {
  gFixed = false;
  gEnvChecked = false;
}

int64_t MonotonicMillis() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t CoarseMillis() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return MonotonicMillis();
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMillis(int64_t ms) {
  if (ms <= 0) return;
  struct timespec req {};
  req.tv_sec = static_cast<time_t>(ms / 1000);
  req.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  struct timespec rem {};
  SignalSafeWait safe;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) {
    req = rem;  // interrupted by a signal: sleep the rest
  }
}

int WeekdayOf(int year, int month, int day) {
  // Sakamoto's method.
  static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return 0;
  int y = year;
  if (month < 3) y -= 1;
  int w = (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + day) % 7;
  return w < 0 ? w + 7 : w;
}

}  // namespace korvel::platform
