// The questions for a news item's settings. Each asks for one setting, reads
// the answer and stores it straight into the item's record; what is asked,
// and in which order, is the business of the function that writes the item.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/session.h"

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
// ("HH:MM", limit 5): digits, the separator shown after the second (and,
// for a date, the fourth) digit as soon as that digit is there. A digit
// goes in at the cursor while there is room; Backspace takes the digit
// before the cursor (a separator behind it goes with it), Delete the one
// under it; Left, Right, Home and End move over the digits. Other keys
// change nothing.
class StampField {
 public:
  explicit StampField(size_t limit) : date_(limit > 5), most_(limit > 5 ? 6 : 4) {}
  // Applies one key; returns the bytes that bring the screen along.
  std::string Key(KeyStroke key);
  // The answer as it shows ("12/3", "23:").
  std::string Answer() const;

 private:
  size_t Column(size_t digit) const;  // where the cursor stands before that digit

  bool date_;
  size_t most_;        // digits the field holds
  std::string digits_;
  size_t cursor_ = 0;  // in digits
};

// Whether a finished answer is taken: a date of 8 characters with month and
// day at most 12 and 31 (00 passes, the year is not looked at); a time of 5
// with the hour below 24 and the minute below 60.
bool DateAccepted(std::string_view answer);
bool TimeAccepted(std::string_view answer);

// A numeric answer (digits only, empty reads as 0) as a setting of 0-255;
// false when it is larger, and the question is asked again.
bool ByteAnswer(std::string_view answer, uint8_t& value);

}  // namespace korvel
