// Text and number helpers on counted texts (at most 255 characters; longer
// results are cut to 255). Upper-casing changes only the letters a-z.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr size_t kMaxText = 255;

// Cuts a text to at most max characters.
std::string Cut(std::string_view text, size_t max = kMaxText);

std::string LongToText(int32_t value);
int32_t TextToLong(std::string_view text);
// A number typed as digits only (not empty).
bool AllDigits(std::string_view text);
std::string TwoDigits(int32_t value);
std::string RepeatText(std::string_view text, int count);
std::string PadRight(std::string_view text, int width);
std::string PadLeft(std::string_view text, int width);
std::string CenterText(std::string_view text, int width);
std::string UpperText(std::string_view text);
char UpperChar(char c);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);
bool CharIn(char c, std::string_view text);
int LastPos(char c, std::string_view text);  // 1-based, 0 when absent
std::string WithBackslash(std::string_view path);
bool FileExists(std::string_view path);      // attribute mask 27h
std::string GroupThousands(std::string_view digits);
std::string HexByte(uint8_t value);
std::string HexWord(uint16_t value);
std::string HexLong(uint32_t value);

// Clock texts from the program's clock.
std::string TimeHM();
std::string TimeHMS();
std::string DateMDY();
std::string DateLong();

extern const char* const kShortDayNames[7];
extern const char* const kLongDayNames[7];
extern const char* const kShortMonthNames[12];
extern const char* const kLongMonthNames[12];

}  // namespace korvel
