// EDIT's position dialog: an item moved to stand in front of another.
#include <string>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "driver/edit_parts.h"
#include "driver/program_state.h"
#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "store/record_update.h"
#include "util/text.h"

namespace korvel {

namespace {

// An item number of the dialog; -1 for an empty answer or one past the last
// record, where the dialog ends.
int32_t AskItemNumber(const std::string& prompt, int32_t records) {
  Session& s = Sess();
  SendPipeLine(prompt + " (#0-" + LongToText(records - 1) + "): |11", 0);
  s.AllowedChars = "1234567890";
  const std::string answer = InputLine(3, false);
  SendPipeLine("|03|16", 1);
  s.AllowedChars = kGeneralChars;
  // Enter alone backs out, rather than taking item 0.
  if (!AllDigits(answer)) return -1;
  const int32_t n = TextToLong(answer);
  return n < records ? n : -1;
}

// Record n of the index as it is now, opened afresh: a pack meanwhile has
// replaced it. False when the index no longer has it.
bool ReadAfresh(const StoreSettings& files, int32_t n, NewsIndexRecord& record) {
  NewsSnapshot store(files);
  store.Open();
  const bool there = store.HasRecord(n);
  if (there) store.ReadRecord(n, record);
  store.Close();
  return there;
}

}  // namespace

void PositionDialog(const ProgramState& p) {
  NewsSnapshot store(p.Store);
  store.Open();
  const int32_t records = store.RecordCount();
  store.Close();
  SendLine("", 1);
  const int32_t from = AskItemNumber("|09Position news item", records);
  if (from < 0) return;
  NewsIndexRecord moved;  // only copied: its seal is not looked at
  const bool fromThere = ReadAfresh(p.Store, from, moved);
  const int32_t before = AskItemNumber("|09New position of news item", records);
  if (before < 0) return;
  // The item it goes in front of, as it stands when the SysOp names it.
  NewsIndexRecord target;
  if (!fromThere || !ReadAfresh(p.Store, before, target) || !MoveRecord(p.Store, from, before, moved, target))
    SayChangedElsewhere(p.Host);
}

}  // namespace korvel
