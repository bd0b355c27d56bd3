// The questions for a news item's settings. Each asks for one setting, reads
// the answer and stores it straight into the item's record; what is asked,
// and in which order, is the business of the function that writes the item.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

struct NewsIndexRecord;

void AskTitle(NewsIndexRecord& item);
void AskAuthor(NewsIndexRecord& item);
void AskReadAcs(NewsIndexRecord& item);
void AskReadOnce(NewsIndexRecord& item);
void AskAbortable(NewsIndexRecord& item);
void AskPostDateTime(NewsIndexRecord& item);
void AskDeletionDays(NewsIndexRecord& item);
void AskReadingPause(NewsIndexRecord& item);

// The key-by-key entry of a posting date ("MM/DD/YY", limit 8) or time
// ("HH:MM", limit 5): digits, with the separator put in after the second
// (and, for a date, the fourth) digit; Backspace takes a separator with the
// digit before it. Applies one key to the answer and returns what the screen
// needs: the characters to echo, or how many to erase. Other keys change
// nothing.
struct StampKeyEffect {
  std::string Echo;
  int Erase = 0;
};
StampKeyEffect StampKey(std::string& answer, char key, size_t limit);

// Whether a finished answer is taken: a date of 8 characters with month and
// day at most 12 and 31 (00 passes, the year is not looked at); a time of 5
// with the hour below 24 and the minute below 60.
bool DateAccepted(std::string_view answer);
bool TimeAccepted(std::string_view answer);

// A numeric answer (digits only, empty reads as 0) as a setting of 0-255;
// false when it is larger, and the question is asked again.
bool ByteAnswer(std::string_view answer, uint8_t& value);

}  // namespace korvel
