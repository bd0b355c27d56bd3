// The questions for a news item's settings.
#include "author/item_prompts.h"

#include <string>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "store/news_record.h"
#include "util/text.h"

namespace korvel {

namespace {

// Both the width painted for a text setting and the most characters kept of its answer.
constexpr size_t kTextField = 30;

// A blank field in the colours in force, the cursor at its start.
void SendField(size_t width) { SendText(std::string(width, ' ') + std::string(width, kBackspaceKey)); }

// A text setting: the label, the field with the current value, which Enter
// alone keeps.
std::string AskText(std::string_view label, const std::string& current) {
  SendPipeLine(label, 0);
  SendField(kTextField);
  SendText(current);
  // InputLine gets the same string the field shows, so that Enter alone gives the current value
  // back.
  Sess().PresetInput = current;
  std::string answer = Cut(InputLine(static_cast<int>(kTextField), false), kTextField);
  SendPipeLine("|16", 2);
  return answer;
}

// A setting of 0-255, asked until the answer fits.
uint8_t AskByte(std::string_view prompt) {
  Session& s = Sess();
  for (;;) {
    SendPipeLine(prompt, 0);
    SendField(3);
    // The set belongs to the whole session: it is narrowed for this one answer and then put back
    // to the general set, not to whatever stood before.
    s.AllowedChars = "0123456789";
    const std::string answer = InputLine(3, true);
    s.AllowedChars = kGeneralChars;
    SendPipeLine("|16", 1);
    uint8_t value = 0;
    // Three digits can spell 256 to 999; such an answer goes round the loop and the question is
    // asked again.
    if (ByteAnswer(answer, value)) {
      SendLine("", 1);
      return value;
    }
  }
}

// One stamp field typed key by key; the answer when Enter ends it.
std::string TypeStamp(std::string_view prompt, size_t limit) {
  SendPipeLine(prompt, 0);
  SendField(limit);
  StampField field(limit);
  for (;;) {
    const KeyStroke key = GetKeyStroke();
    // A keystroke with neither character nor scan code ends the entry as Enter does, with the
    // digits typed so far as the answer.
    if (key.Char == kEnterKey || (key.Char == 0 && key.Scan == 0)) break;
    const std::string shown = field.Key(key);
    if (!shown.empty()) SendText(shown);
  }
  SetAttr(12);
  SendLine("", 1);
  return field.Answer();
}

// Both characters must exist, so callers check the length first. In "12/31/99", position 3 gives 3
// * 10 + 1 = 31.
int Digits(std::string_view text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

}  // namespace

// Only digits are stored; separators are put in here, so no key can damage them. The date digits
// "1231" show as "12/31/".
std::string StampField::Answer() const {
  const char separator = date_ ? '/' : ':';
  std::string shown;
  for (size_t i = 0; i < digits_.size(); ++i) {
    shown.push_back(digits_[i]);
    if (i == 1 || (date_ && i == 3)) shown.push_back(separator);
  }
  return shown;
}

// Counts the separators standing before the digit: in a date, digit 4 is at column 4 + 1 + 1 = 6.
size_t StampField::Column(size_t digit) const { return digit + (digit >= 2) + (date_ && digit >= 4); }

// Remembers the answer and cursor from before the key, changes the digits, then has the redraw
// worked out from both states. The cursor stays within 0 and the number of digits.
std::string StampField::Key(KeyStroke key) {
  const std::string before = Answer();
  const size_t from = cursor_;
  if (key.Char >= '0' && key.Char <= '9') {
    // With "1231" and the cursor at 1, typing 0 gives "10231" and leaves the cursor at 2, after
    // the new digit.
    if (digits_.size() < most_) digits_.insert(cursor_++, 1, key.Char);
  } else if (key.Char == kBackspaceKey) {
    if (cursor_ > 0) digits_.erase(--cursor_, 1);
  } else {
    switch (key.Scan) {
      // Subtracts 1 or 0, so the unsigned cursor cannot wrap below the start.
      case kLeftScan: cursor_ -= cursor_ > 0; break;
      case kRightScan: cursor_ += cursor_ < digits_.size(); break;
      case kHomeScan: cursor_ = 0; break;
      case kEndScan: cursor_ = digits_.size(); break;
      case kDeleteScan:
        if (cursor_ < digits_.size()) digits_.erase(cursor_, 1);
        break;
      default: break;
    }
  }
  return FieldRedraw(before, Column(from), Answer(), Column(cursor_));
}

bool DateAccepted(std::string_view answer) {
  // The length test comes first and keeps Digits within the text; 8 characters mean that all six
  // digits were typed.
  return answer.size() == 8 && Digits(answer, 0) <= 12 && Digits(answer, 3) <= 31;
}

bool TimeAccepted(std::string_view answer) {
  return answer.size() == 5 && Digits(answer, 0) < 24 && Digits(answer, 3) < 60;
}

bool ByteAnswer(std::string_view answer, uint8_t& value) {
  const int32_t number = TextToLong(answer);
  // Checked before narrowing, since 300 would otherwise be stored as 44. A refused answer leaves
  // the value untouched.
  if (number < 0 || number > 255) return false;
  value = static_cast<uint8_t>(number);
  return true;
}

void AskTitle(NewsIndexRecord& r) {
  r.SetTitle(AskText("|09Title of news bulletin: |17|11", r.Title()));
}

void AskAuthor(NewsIndexRecord& r) {
  r.SetAuthor(AskText("|09Author of news bulletin: |17|11", r.Author()));
}

void AskReadAcs(NewsIndexRecord& r) {
  r.SetReadAcs(AskText("|09ACS to read news bulletin: |17|11", r.ReadAcs()));
}

void AskReadOnce(NewsIndexRecord& r) {
  SendPipeLine("|12Display news item during every logon? [No]: |11", 0);
  const bool always = GetKeyIn("YN\r") == 'Y';
  // The question is the reverse of the setting: Y means every logon, so read-once goes off.
  r.SetReadOnce(!always);
  SendLine(always ? "Yes" : "No", 1);
}

void AskAbortable(NewsIndexRecord& r) {
  SendPipeLine("|12Display of news item is abortable? [Yes]: |11", 0);
  // Compared with N rather than Y, so that Enter gives the default Yes.
  const bool abortable = GetKeyIn("YN\r") != 'N';
  r.SetAbortable(abortable);
  SendLine(abortable ? "Yes" : "No", 1);
}

void AskPostDateTime(NewsIndexRecord& r) {
  const std::string date = TypeStamp("|09Posting date MM/DD/YY: |17|11", 8);
  // Date and time are judged separately: a refused date keeps the old one, and the time is still
  // asked and may change alone.
  if (DateAccepted(date))
    r.SetPostDate(date);
  else
    SendLine("Date not changed (invalid or blank).", 1);
  SendLine("", 1);
  const std::string time = TypeStamp("|09Posting time HH:MM: |17|11", 5);
  if (TimeAccepted(time))
    r.SetPostTime(time);
  else
    SendLine("Time not changed (invalid or blank).", 1);
}

void AskDeletionDays(NewsIndexRecord& r) {
  // An empty answer reads as 0, so Enter alone sets 0 here instead of keeping the current value as
  // the text settings do.
  r.SetDeletionDays(
      AskByte("|09In how many days should the news be deleted? (1-255, 0 for manual): |17|11"));
}

void AskReadingPause(NewsIndexRecord& r) {
  r.SetReadingPause(AskByte("|09Forced reading pause length in seconds? (1-255, 0 for no pause): |17|11"));
}

}  // namespace korvel
