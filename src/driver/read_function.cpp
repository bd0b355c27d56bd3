// READ: the items new to the caller (or read-always) that he may read, one
// after the other, at logon.
#include <string>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/availability.h"
#include "driver/drop_file_mode.h"
#include "driver/functions.h"
#include "driver/header_files.h"
#include "driver/item_check.h"
#include "driver/program_state.h"
#include "host/host_files.h"
#include "platform/os/clock.h"
#include "present/item_display.h"
#include "present/page_pause.h"
#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

namespace {

// Display files before the items, the one of today's date last; each one
// shown is followed by the host's pause prompt.
void ShowIntroductionFiles(const ProgramState& p) {
  ShowHeaderFiles(p, true);
  platform::DateTime now = platform::Now();
  ShowDisplayFile(p.TextDir + "NEWS" + TwoDigits(now.month) + TwoDigits(now.day));
  if (Sess().LastError == 0) HostPause(p.Host);
}

std::string EndPrompt(const ProgramState& p) {
  const std::string& name = p.ProgramName;
  int rule = 34 - static_cast<int>(name.size() + std::string(kVersion).size());
  return "|01\xC4\xC4 |09" + name + " v" + kVersion + " by " + kAuthorName + "|01 " +
         RepeatText("\xC4", rule) + " |11(R)eread <CR>Next [\xFE] |01\xC4\xC4\b\b\b\b\b";
}

}  // namespace

void ReadFunction(ProgramState& prog) {
  SetUpCaller(prog);
  Session& s = Sess();
  Presentation view = NewPresentation(prog);
  prog.QuickMode = prog.HasOption(" /Q");
  view.StatsMode = prog.HasOption(" /N");
  prog.AllDates = prog.HasOption(" /V");
  if (prog.Config.NewUserRead() && s.Caller.FirstCallDate == s.Caller.LastCallDate && s.Caller.TimesOn == 0)
    prog.AllDates = true;

  // One store for the whole run: what is counted is what is shown. Items
  // posted from this moment on are new at the caller's next READ.
  const ReadMark taken{DateMDY(), TimeHM()};
  NewsSnapshot store(prog.Store);
  store.Open();
  uint16_t available = CountAvailable(prog.Host, store, prog.AllDates);
  bool show = true;
  if (available == 0) {
    SendPipeLine("|09\xFE |11There are no unread news bulletins available.", 1);
    show = false;
  } else if (prog.QuickMode) {
    SendPipeLine("|09\xFE |10Found |14" + LongToText(available) + "|10 available news bulletin" +
                     PluralS(available) + " to be read.  |12Read " + ItOrThem(available) +
                     " now? [Yes]: |11",
                 0);
    bool no = GetKeyIn("\rNY") == 'N';
    SendLine(no ? "No" : "Yes", 1);
    show = !no;
  }

  if (show) {
    ShowTitle(prog);
    if (prog.ShowFiles) ShowIntroductionFiles(prog);
    int32_t records = store.RecordCount();
    NewsIndexRecord r;
    for (int32_t n = 0; n < records; ++n) {
      ReadVerifiedItem(store, n, r);
      if (r.Deleted() || !IsAvailable(prog.Host, r, prog.AllDates)) continue;
      ++prog.ShownCount;
      // The pause runs once per item: a reread finds the counter at 0.
      uint8_t pause = r.ReadingPause();
      for (;;) {
        LogEvent("Read news item \"" + r.Title() + "\".");
        ShowItem(view, store, r, false, true, false);
        ReadingPause(pause);
        if (!prog.Config.UseCrPrompt()) break;
        SendPipeLine(EndPrompt(prog), 0);
        char key = GetKeyIn("\rAR");
        SendLine("", 1);
        if (key == '\r') break;
      }
    }
  }
  store.Close();
  LogEvent("Read: " + LongToText(prog.ShownCount));
  // The mark moves only past news shown: what the caller turned down stays
  // new to him.
  if (prog.DropFileMode && show) MoveReadMarkOn(prog, taken);
  ExitDoor();
}

}  // namespace korvel
