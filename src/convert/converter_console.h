// Console side of the converters: plain text out, one-key answers in, and the
// report printed when a conversion ends through a runtime failure.
#pragma once
#include <string_view>

namespace korvel::convert {

void Out(std::string_view text);      // text as it stands
void OutLine(std::string_view text);  // text and a line end

// Waits for Y, N or Enter (upper-cased); the end of input counts as Enter.
char AskYesNoKey();

// Prints "Runtime error N at UUUU:LLLL." when the program ends failing.
void InstallErrorReport();

}  // namespace korvel::convert
