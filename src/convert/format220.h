// convfmt2: old item blocks to the 2.20 block layout with its seal line.
#pragma once
#include <string>
#include <string_view>

namespace korvel::convert {

// The 2.20 seal line over "day 0 flags s0 author":
// 4 lower-case hex digits of CRC-16/XMODEM, a blank, 8 of the standard CRC-32.
std::string SealLine220(std::string_view sealedText);

// The five header lines of a 2.20 block for an old block's fields.
std::string BlockHeader220(int32_t julianDay, std::string_view flags, std::string_view author);

// Reads a day number line: optional blanks, a whole number, then nothing or
// blanks and anything. False when the line does not start with a number.
bool ReadDayNumber(std::string_view line, int32_t& value);

int RunConvFmt2(int argc, char** argv);

}  // namespace korvel::convert
