// Date arithmetic on the MM/DD/YY and HH:MM texts the files keep.
// Two-digit years: 80-99 are 19xx, 00-79 are 20xx, everywhere.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

int FullYear(int twoDigitYear);           // the pivot above
int32_t JulianDay(int32_t month, int32_t day, int32_t year);
int32_t TodayJulian();
// Ordering value for a moment; 64-bit so that it never wraps.
int64_t DateSeconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute);
// DateSeconds of a date text and a time text (two-digit year through FullYear).
int64_t TextDateSeconds(std::string_view dateText, std::string_view timeText);
// The posting moment is on or after the given moment.
bool ItemIsNewer(std::string_view postDate, std::string_view postTime,
                 std::string_view dateText, std::string_view timeText);
bool FileIsNewer(std::string_view pattern, std::string_view dateText, std::string_view timeText);
std::string LongDate(std::string_view dateText, bool longNames, bool withDayName);
std::string FileDateText(std::string_view fileName);
int32_t FileSizeOf(std::string_view fileName);
std::string PluralS(int32_t n);
std::string ItOrThem(int32_t n);
std::string YesNoText(bool value);
// Calendar date of a Julian day number.
void JulianToDate(int32_t julian, int32_t& month, int32_t& day, int32_t& year);

}  // namespace korvel
