// The PC character set (CP437) as a screen shows it, and its UTF-8 form.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::platform {

// Unicode code point of a CP437 byte (0x00-0xFF), as the console shows it:
// control bytes have their screen symbols, byte 0 is a blank.
char32_t Cp437ToUnicode(uint8_t byte);
// UTF-8 text of a CP437 string; bytes below 128 (control bytes too) stay.
std::string Cp437ToUtf8(std::string_view bytes);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);
// The CP437 byte of a code point; '?' when the PC set has none. Code points
// below 128 are themselves; the screen symbols of the control bytes are
// not looked for, as a text byte below 32 is a control on the line.
uint8_t UnicodeToCp437(char32_t cp);

}  // namespace korvel::platform
