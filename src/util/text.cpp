/*
 * Holds the text helpers the other code builds on: number conversion, padding, trimming,
 * replacing, hexadecimal and clock texts. Each takes a view and returns a new string, so the
 * caller's text is never changed. Helpers that can lengthen a text mostly finish through Cut,
 * which holds the result to its length limit. Bad input gives a plain value such as 0 or an empty
 * text, not an error.
 */
#include "util/text.h"

#include <algorithm>

#include "platform/os/clock.h"
#include "platform/os/dir_search.h"

namespace korvel {

// The day tables start at Sunday and the month tables at January; LongDate and DateLong index them
// by number, so the order must stay.
const char* const kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
const char* const kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};

std::string Cut(std::string_view text, size_t max) {
  return std::string(text.substr(0, std::min(text.size(), max)));
}

std::string LongToText(int32_t value) { return std::to_string(value); }

// Leading spaces and one sign are accepted, but any other non-digit makes the whole result 0, so
// "12 " with a trailing space gives 0, not 12. A caller cannot tell bad text from a real zero by
// the result.
int32_t TextToLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size()) return 0;
  uint32_t value = 0;  // unsigned so that an overflow wraps instead of being undefined
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  if (negative) value = 0u - value;
  // An overflow shows here as a wrapped value: "4294967295" comes out as -1.
  return static_cast<int32_t>(value);
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Pads but never shortens, so 123 stays "123"; that is why the date texts pass year % 100.
std::string TwoDigits(int32_t value) {
  std::string text = LongToText(value);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return text;
}

std::string RepeatText(std::string_view text, int count) {
  // A count of 40000 becomes -25536 here, and the loop then adds nothing.
  count = static_cast<int16_t>(count);  // the count is a 16-bit number
  std::string out;
  if (text.empty()) return out;
  for (int i = 0; i < count && out.size() < kMaxText; ++i) out.append(text);
  return Cut(out);
}

std::string PadRight(std::string_view text, int width) {
  std::string out(text);
  if (width > static_cast<int>(out.size())) out.append(static_cast<size_t>(width) - out.size(), ' ');
  return Cut(out);
}

std::string PadLeft(std::string_view text, int width) {
  std::string out;
  if (width > static_cast<int>(text.size())) out.assign(static_cast<size_t>(width) - text.size(), ' ');
  out.append(text);
  return Cut(out);
}

std::string CenterText(std::string_view text, int width) {
  // Only the left side is padded: 3 characters in a width of 10 get 3 spaces before them and none
  // after. A text wider than the width gets no spaces.
  int before = (width - static_cast<int>(text.size())) / 2;
  std::string out;
  if (before > 0) out.assign(static_cast<size_t>(before), ' ');
  out.append(text);
  return Cut(out);
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

namespace {
// NUL and the 0xFF byte are trimmed like spaces; tabs and line ends are kept.
bool IsTrimmed(char c) { return c == '\0' || c == ' ' || c == '\xFF'; }
}  // namespace

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsTrimmed(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsTrimmed(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
  std::string out(text);
  // An empty search text matches at every position, so the loop below would not end.
  if (search.empty()) return Cut(out);
  size_t pos = out.find(search);
  while (pos != std::string::npos) {
    out.replace(pos, search.size(), replacement);
    // The search goes on behind the inserted text, so replacing "a" with "aa" ends instead of
    // matching its own output.
    pos = out.find(search, pos + replacement.size());
  }
  return Cut(out);
}

bool CharIn(char c, std::string_view text) { return text.find(c) != std::string_view::npos; }

// Positions count from 1, which leaves 0 free to mean not found: '.' in "a.b" gives 2.
int LastPos(char c, std::string_view text) {
  size_t pos = text.rfind(c);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string WithBackslash(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != '\\') out.push_back('\\');
  return Cut(out);
}

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  return platform::FindFirst(path, 0x27).has_value();
}

std::string GroupThousands(std::string_view digits) {
  // Groups count from the right, so the digits are reversed first; positions 7 and 11 allow for
  // the commas already put in. "1234567" becomes "7654321", then "765,4321", then "765,432,1", and
  // turns back into "1,234,567". The input must be bare digits, since a sign would count as one.
  std::string r(digits.rbegin(), digits.rend());
  if (r.size() > 3) r.insert(3, 1, ',');
  if (r.size() > 7) r.insert(7, 1, ',');
  if (r.size() > 11) r.insert(11, 1, ',');
  std::reverse(r.begin(), r.end());
  return Cut(r);
}

std::string HexByte(uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(2, '0');
  out[0] = kDigits[value >> 4];
  out[1] = kDigits[value & 0x0F];
  return out;
}

std::string HexWord(uint16_t value) {
  return HexByte(static_cast<uint8_t>(value >> 8)) + HexByte(static_cast<uint8_t>(value & 0xFF));
}

std::string HexLong(uint32_t value) {
  return HexWord(static_cast<uint16_t>(value >> 16)) + HexWord(static_cast<uint16_t>(value & 0xFFFF));
}

std::string TimeHM() {
  // The clock is read once, so that hour and minute belong to the same moment.
  platform::DateTime now = platform::Now();
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
}

std::string TimeHMS() {
  platform::DateTime now = platform::Now();
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

// The fixed two-digit columns matter: LongDate and TextDateSeconds read month, day and year from
// columns 1, 4 and 7 of such a text.
std::string DateMDY() {
  platform::DateTime now = platform::Now();
  return TwoDigits(now.month) + "/" + TwoDigits(now.day) + "/" + TwoDigits(now.year % 100);
}

std::string DateLong() {
  platform::DateTime now = platform::Now();
  // The weekday is used as an index into a table that starts at Sunday; 1 January 2000 reads "Sat
  // 01 Jan 00".
  int weekday = platform::WeekdayOf(now.year, now.month, now.day);
  return std::string(kShortDayNames[weekday]) + " " + TwoDigits(now.day) + " " +
         kShortMonthNames[now.month - 1] + " " + TwoDigits(now.year % 100);
}

}  // namespace korvel
