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

constexpr size_t kTextField = 30;

// A blank field in the colours in force, the cursor at its start.
void SendField(size_t width) { SendText(std::string(width, ' ') + std::string(width, kBackspaceKey)); }

// A text setting: the label, the field with the current value, which Enter
// alone keeps.
std::string AskText(std::string_view label, const std::string& current) {
  SendPipeLine(label, 0);
  SendField(kTextField);
  SendText(current);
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
    s.AllowedChars = "0123456789";
    const std::string answer = InputLine(3, true);
    s.AllowedChars = kGeneralChars;
    SendPipeLine("|16", 1);
    uint8_t value = 0;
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
  std::string answer;
  for (;;) {
    const char key = GetKey();
    if (key == kEnterKey || key == 0) break;
    const StampKeyEffect effect = StampKey(answer, key, limit);
    SendText(effect.Echo);
    EraseBack(effect.Erase);
  }
  SetAttr(12);
  SendLine("", 1);
  return answer;
}

int Digits(std::string_view text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

}  // namespace

StampKeyEffect StampKey(std::string& answer, char key, size_t limit) {
  StampKeyEffect effect;
  const char separator = limit > 5 ? '/' : ':';
  if (key >= '0' && key <= '9') {
    if (answer.size() >= limit) return effect;
    answer.push_back(key);
    effect.Echo.push_back(key);
    if (answer.size() == 2 || (answer.size() == 5 && limit > 5)) {
      answer.push_back(separator);
      effect.Echo.push_back(separator);
    }
  } else if (key == kBackspaceKey) {
    const bool afterSeparator = answer.size() == 3 || (answer.size() == 6 && limit > 5);
    effect.Erase = afterSeparator ? 2 : answer.empty() ? 0 : 1;
    answer.resize(answer.size() - static_cast<size_t>(effect.Erase));
  }
  return effect;
}

bool DateAccepted(std::string_view answer) {
  return answer.size() == 8 && Digits(answer, 0) <= 12 && Digits(answer, 3) <= 31;
}

bool TimeAccepted(std::string_view answer) {
  return answer.size() == 5 && Digits(answer, 0) < 24 && Digits(answer, 3) < 60;
}

bool ByteAnswer(std::string_view answer, uint8_t& value) {
  const int32_t number = TextToLong(answer);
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
  r.SetReadOnce(!always);
  SendLine(always ? "Yes" : "No", 1);
}

void AskAbortable(NewsIndexRecord& r) {
  SendPipeLine("|12Display of news item is abortable? [Yes]: |11", 0);
  const bool abortable = GetKeyIn("YN\r") != 'N';
  r.SetAbortable(abortable);
  SendLine(abortable ? "Yes" : "No", 1);
}

void AskPostDateTime(NewsIndexRecord& r) {
  const std::string date = TypeStamp("|09Posting date MM/DD/YY: |17|11", 8);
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
  r.SetDeletionDays(
      AskByte("|09In how many days should the news be deleted? (1-255, 0 for manual): |17|11"));
}

void AskReadingPause(NewsIndexRecord& r) {
  r.SetReadingPause(AskByte("|09Forced reading pause length in seconds? (1-255, 0 for no pause): |17|11"));
}

}  // namespace korvel
