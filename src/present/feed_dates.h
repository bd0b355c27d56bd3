// Moments of the news as a feed gives them: the posting date and time the
// news files write (MM/DD/YY, HH:MM, local time) in RFC 3339, with the
// offset local time had at that moment.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// A moment as the news files write it, MM/DD/YY and HH:MM, in local time.
struct PostedAt {
  int Year = 1980, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};
// The fields of the texts as the rest of the program reads them (two-digit
// years through FullYear).
PostedAt PostedAtOf(std::string_view dateText, std::string_view timeText);

// The moment in RFC 3339 with the offset local time had then (the TZ
// setting), 1993-11-06T10:00:00+01:00; fields out of their range carry over
// as a calendar does, and a time that a change of the clocks skipped is
// taken as the moment it names with the offset before the change.
// `epochSeconds`, when given, gets the same moment as seconds since 1970.
std::string Rfc3339(const PostedAt& at, int64_t* epochSeconds = nullptr);

}  // namespace korvel
