/*
 * Turns fixed-column date and time texts into numbers that can be compared, and dates back into
 * readable text. Fields are cut by column, read by TextToLong and given a century by FullYear, so
 * an unreadable field counts as 0 instead of raising an error. The newer-than tests bring both
 * sides to DateSeconds values, while JulianDay and JulianToDate convert whole days on their own.
 * Questions about a file are answered from the first entry FindFirst gives.
 */
#include "util/dates.h"

#include <cstdlib>

#include "platform/os/dir_search.h"
#include "util/text.h"

namespace korvel {
namespace {

constexpr int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Characters start..start+len-1 (1-based) of a text, shorter near its end.
std::string_view Field(std::string_view text, size_t start, size_t len) {
  // substr throws when it starts past the end, so a text that is too short gives an empty field,
  // which TextToLong reads as 0.
  if (text.size() < start) return std::string_view();
  return text.substr(start - 1, len);
}

// 11, 12 and 13 take the default th, unlike 21, 22 and 23.
const char* OrdinalSuffix(int day) {
  switch (day) {
    case 1: case 21: case 31: return "st";
    case 2: case 22: return "nd";
    case 3: case 23: return "rd";
    default: return "th";
  }
}

}  // namespace

int FullYear(int twoDigitYear) {
  if (twoDigitYear >= 100) return twoDigitYear;  // already a full year
  if (twoDigitYear >= 80) return 1900 + twoDigitYear;
  if (twoDigitYear >= 0) return 2000 + twoDigitYear;
  return 1900 + twoDigitYear;
}

int32_t JulianDay(int32_t month, int32_t day, int32_t year) {
  // January and February count as months 11 and 12 of the year before, which puts the leap day at
  // the end of the counted year. For 1 January 2000 the sum is 336 + 2483334 + 1 - 51 - 32075 =
  // 2451545.
  int32_t a = month <= 2 ? 1 : 0;
  return (month + 12 * a - 2) * 367 / 12 + (year - a + 4800) * 1461 / 4 + day -
         ((year - a + 4900) / 100) * 3 / 4 - 32075;
}

int32_t TodayJulian() {
  platform::DateTime now = platform::Now();
  return JulianDay(now.month, now.day, now.year);
}

int64_t DateSeconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
  // A month outside 1-12, such as the 0 of an unreadable text, adds no days instead of indexing
  // outside the table.
  int64_t before = (month >= 1 && month <= 12) ? kDaysBefore[month - 1] : 0;
  int64_t extra = (year % 4 == 0) ? 1 : 0;
  return (static_cast<int64_t>(year) - 1980) * 31536000 + (before + day + extra) * 86400 +
         static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60;
}

int64_t TextDateSeconds(std::string_view dateText, std::string_view timeText) {
  int32_t month = TextToLong(Field(dateText, 1, 2));
  int32_t day = TextToLong(Field(dateText, 4, 2));
  int32_t year = FullYear(TextToLong(Field(dateText, 7, 2)));
  int32_t hour = TextToLong(Field(timeText, 1, 2));
  int32_t minute = TextToLong(Field(timeText, 4, 2));
  return DateSeconds(year, month, day, hour, minute);
}

bool ItemIsNewer(std::string_view postDate, std::string_view postTime, std::string_view dateText,
                 std::string_view timeText) {
  return TextDateSeconds(dateText, timeText) <= TextDateSeconds(postDate, postTime);
}

bool FileIsNewer(std::string_view pattern, std::string_view dateText, std::string_view timeText) {
  // Only the first match is judged, and no match means not newer. Seconds of the file's stamp are
  // left out because the text has none.
  auto entry = platform::FindFirst(pattern, 0x21);
  if (!entry) return false;
  const platform::DateTime& s = entry->stamp;
  int64_t fileMoment = DateSeconds(s.year, s.month, s.day, s.hour, s.minute);
  return TextDateSeconds(dateText, timeText) <= fileMoment;
}

std::string LongDate(std::string_view dateText, bool longNames, bool withDayName) {
  int32_t m = TextToLong(Field(dateText, 1, 2));
  int32_t d = TextToLong(Field(dateText, 4, 2));
  int32_t y = FullYear(TextToLong(Field(dateText, 7, 2)));
  int64_t n;
  if (m <= 2) {
    n = static_cast<int64_t>(m + 13) * 153 / 5 + static_cast<int64_t>(y - 1) * 1461 / 4 + d;
  } else {
    n = static_cast<int64_t>(m + 1) * 153 / 5 + static_cast<int64_t>(y) * 1461 / 4 + d;
  }
  // For 01/01/00, n is 428 + 730134 + 1 = 730563; less 621049 that is 109514, whose remainder 6
  // picks Saturday. The absolute value keeps the index within 0-6 when the difference is negative.
  int weekday = static_cast<int>(std::llabs(n - 621049) % 7);
  bool monthValid = m >= 1 && m <= 12;
  std::string out;
  if (withDayName) {
    out += longNames ? kLongDayNames[weekday] : kShortDayNames[weekday];
    out += ' ';
  }
  if (longNames) {
    out += monthValid ? kLongMonthNames[m - 1] : "";
    out += ' ';
    out += LongToText(d);
    out += OrdinalSuffix(d);
  } else {
    out += monthValid ? kShortMonthNames[m - 1] : "";
    out += ' ';
    out += LongToText(d);
  }
  out += ", ";
  out += LongToText(y);
  return out;
}

std::string FileDateText(std::string_view fileName) {
  auto entry = platform::FindFirst(fileName, 0x21);
  if (!entry) return "00/00/00 00:00";
  const platform::DateTime& s = entry->stamp;
  return TwoDigits(s.month) + "/" + TwoDigits(s.day) + "/" + TwoDigits(s.year % 100) + " " +
         TwoDigits(s.hour) + ":" + TwoDigits(s.minute);
}

int32_t FileSizeOf(std::string_view fileName) {
  auto entry = platform::FindFirst(fileName, 0x21);
  // A missing file gives the same 0 as an empty one.
  if (!entry) return 0;
  return static_cast<int32_t>(entry->size);
}

std::string PluralS(int32_t n) { return n == 1 ? "" : "s"; }
std::string ItOrThem(int32_t n) { return n == 1 ? "it" : "them"; }
std::string YesNoText(bool value) { return value ? "Yes" : "No"; }

// The inverse of JulianDay, in integer steps whose order matters because l is reused: 2451545
// gives n = 68, i = 99 and j = 11, hence day 1, month 1, year 2000.
void JulianToDate(int32_t julian, int32_t& month, int32_t& day, int32_t& year) {
  int64_t l = static_cast<int64_t>(julian) + 68569;
  int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  int64_t j = 80 * l / 2447;
  day = static_cast<int32_t>(l - 2447 * j / 80);
  l = j / 11;
  month = static_cast<int32_t>(j + 2 - 12 * l);
  year = static_cast<int32_t>(100 * (n - 49) + i + l);
}

}  // namespace korvel
