#include "present/feed_dates.h"

#include <ctime>

#include "util/dates.h"
#include "util/text.h"

namespace korvel {

namespace {

// The Julian day number of 1970-01-01, where the seconds of the epoch count
// from.
constexpr int64_t kEpochJulianDay = 2440588;

// Local time's offset from UTC at a moment, in seconds.
long OffsetAt(int64_t moment) {
  const std::time_t t = static_cast<std::time_t>(moment);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

// A number of 0 or more in `width` digits (more when it needs them).
void AppendDigits(std::string& out, int value, int width) {
  char buf[16];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 || n < width);
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

PostedAt PostedAtOf(std::string_view dateText, std::string_view timeText) {
  auto field = [](std::string_view text, size_t at) {
    return text.size() > at ? TextToLong(text.substr(at, 2)) : 0;
  };
  PostedAt at;
  at.Month = field(dateText, 0);
  at.Day = field(dateText, 3);
  at.Year = FullYear(field(dateText, 6));
  at.Hour = field(timeText, 0);
  at.Minute = field(timeText, 3);
  return at;
}

std::string Rfc3339(const PostedAt& at, int64_t* epochSeconds) {
  // The fields as seconds of a day count, months carried into years first.
  const int64_t months = int64_t{at.Year} * 12 + (at.Month - 1);
  const int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
  const int month = static_cast<int>(months - year * 12) + 1;
  const int64_t days = JulianDay(month, 1, static_cast<int32_t>(year)) - kEpochJulianDay + (at.Day - 1);
  const int64_t local = days * 86400 + int64_t{at.Hour} * 3600 + int64_t{at.Minute} * 60 + at.Second;
  // The offset in force then: looked up where the moment lies by a first
  // guess of it, and again by the moment that gives. (mktime would do the
  // same but reads the zone's file again on every call.)
  const long guess = OffsetAt(local);
  const long offset = OffsetAt(local - guess);
  const int64_t moment = local - offset;
  // Where the two differ the clocks changed in between: the moment is then
  // shown with the offset it has.
  const long shown = offset == guess ? offset : OffsetAt(moment);
  if (epochSeconds != nullptr) *epochSeconds = moment;

  const int64_t seconds = moment + shown;
  const int64_t shownDays = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t ofDay = seconds - shownDays * 86400;
  int32_t y, m, d;
  JulianToDate(static_cast<int32_t>(shownDays + kEpochJulianDay), m, d, y);
  std::string text;
  text.reserve(25);
  AppendDigits(text, static_cast<int>(y), 4);
  text.push_back('-');
  AppendDigits(text, m, 2);
  text.push_back('-');
  AppendDigits(text, d, 2);
  text.push_back('T');
  AppendDigits(text, static_cast<int>(ofDay / 3600), 2);
  text.push_back(':');
  AppendDigits(text, static_cast<int>(ofDay / 60 % 60), 2);
  text.push_back(':');
  AppendDigits(text, static_cast<int>(ofDay % 60), 2);
  const long minutes = (shown < 0 ? -shown : shown) / 60;
  text.push_back(shown < 0 ? '-' : '+');
  AppendDigits(text, static_cast<int>(minutes / 60), 2);
  text.push_back(':');
  AppendDigits(text, static_cast<int>(minutes % 60), 2);
  return text;
}

}  // namespace korvel
