// LIBRARY: the caller picks items by number from the list; an empty answer
// jumps to the next new item.
#include <string>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/functions.h"
#include "driver/item_check.h"
#include "driver/item_list.h"
#include "driver/program_state.h"
#include "host/acs.h"
#include "host/host_files.h"
#include "present/item_display.h"
#include "present/page_pause.h"
#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

// The number printed is the record's position in the index, so items left out leave gaps: of three
// records with number 1 deleted, 0 and 2 are listed and 3 is returned.
int32_t ListItems(const HostValues& host, NewsSnapshot& store, bool all, bool header) {
  const Session& s = Sess();
  int32_t records = store.RecordCount();
  if (header) {
    SendPipeLine("|15## " + PadRight("Title", 30) + " " + PadRight("From", 30) + " " +
                     PadRight("Date", 8) + " Time",
                 1);
    SendPipeLine("|09-- " + RepeatText("-", 30) + " " + RepeatText("-", 30) + " " +
                     RepeatText("-", 8) + " -----",
                 1);
  }
  NewsIndexRecord r;
  for (int32_t n = 0; n < records; ++n) {
    store.ReadRecord(n, r);
    // With `all` set neither test is made; otherwise the access condition is asked only for items
    // that are not deleted.
    if (!all && (r.Deleted() || !AcsAllows(host, static_cast<int16_t>(s.Caller.UserNumber & 0xFFFF), r.ReadAcs())))
      continue;
    SendPipeLine("|11" + PadRight(LongToText(n), 2) + " |14" + PadRight(r.Title(), 30) + " |11" +
                     PadRight(r.Author(), 30),
                 0);
    bool isNew = ItemIsNewer(r.PostDate(), r.PostTime(), s.Caller.LastCallDate, s.Caller.LastCallTime);
    // The mark takes the one column between author and date, so new and old items line up under
    // the same header.
    SendPipeLine(isNew ? "|12*" : " ", 0);
    SendPipeLine("|10" + PadRight(r.PostDate(), 8) + " |02" + PadRight(r.PostTime(), 5), 1);
  }
  return records;
}

namespace {

// The next new, not deleted item after `after`, or -1.
int32_t NextNewItem(NewsSnapshot& store, int32_t after, int32_t records) {
  const Session& s = Sess();
  NewsIndexRecord r;
  // Access is not tested here; LibraryFunction does that for the item found. Starting from -1
  // makes record 0 the first candidate.
  for (int32_t n = after + 1; n < records; ++n) {
    store.ReadRecord(n, r);
    if (r.Deleted()) continue;
    if (ItemIsNewer(r.PostDate(), r.PostTime(), s.Caller.LastCallDate, s.Caller.LastCallTime)) return n;
  }
  return -1;
}

}  // namespace

// SetUpCaller comes first because the presentation and the list both work from the session's
// caller. Q is the only answer that leaves the loop.
void LibraryFunction(ProgramState& prog) {
  SetUpCaller(prog);
  Session& s = Sess();
  std::string infoPrompt =
      prog.HasOption(" /I\"") ? prog.OptionQuoted(" /I\"", 75) : std::string("Read Bulletin");
  int32_t lastPicked = -1;
  Presentation view = NewPresentation(prog);
  ShowTitle(prog);
  // One store for the whole run: the numbers of the list are those of the
  // store whose items are shown.
  NewsSnapshot store(prog.Store);
  store.Open();

  for (;;) {
    ClearScreen();
    SendLine("", 2);
    ShowDisplayFile(prog.TextDir + prog.DataBaseName + "-L");
    // LastError still tells how ShowDisplayFile fared: the built-in header stands in when the
    // SysOp's own could not be shown. Nothing may come between the two calls.
    const int32_t records = ListItems(prog.Host, store, false, s.LastError != 0);
    // The three blanks paint the input field and the three backspaces return the cursor to its
    // start, matching the length given to InputLine.
    SendPipeLine("\n\r|09" + infoPrompt + " (#0-" + LongToText(records - 1) +
                     ",CR=Unread,Q=Quit): |17|11   \b\b\b",
                 0);
    // Holds for this one answer; the general set is put back before any later prompt reads a key.
    s.AllowedChars = "1234567890Q";
    std::string answer = InputLine(3, true);
    SendPipeLine("|03|16", 1);
    s.AllowedChars = kGeneralChars;

    if (answer == "Q") break;
    if (answer.empty()) {
      if (lastPicked < records - 1) {
        int32_t found = NextNewItem(store, lastPicked, records);
        if (found >= 0) {
          // Moved before the access test, so an item the caller may not read is passed over at the
          // next empty answer instead of being found again. Typed numbers leave it alone. With
          // lastPicked 1, item 2 old and item 3 new, the answer becomes "3" and goes on like a
          // typed one.
          lastPicked = found;
          answer = LongToText(found);
        }
      }
      if (answer.empty()) continue;
    }
    if (!AllDigits(answer)) continue;
    int32_t n = TextToLong(answer);
    if (n >= records) continue;

    NewsIndexRecord r;
    ReadVerifiedItem(store, n, r);
    // Tested again because the caller can type the number of an item the list left out.
    if (r.Deleted() || !AcsAllows(prog.Host, static_cast<int16_t>(s.Caller.UserNumber & 0xFFFF), r.ReadAcs()))
      continue;
    LogEvent("Read news item \"" + r.Title() + "\".");
    ShowItem(view, store, r, false, true, false);
    uint8_t pause = r.ReadingPause();
    ReadingPause(pause);
    HostPause(prog.Host);
  }
  store.Close();
  ExitDoor();
}

}  // namespace korvel
