// EXPORT: the items a user would be shown by READ, written into a display
// file in his terminal's colour form. Console only; no session.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/availability.h"
#include "driver/drop_file_mode.h"
#include "driver/export_feed.h"
#include "driver/functions.h"
#include "driver/header_files.h"
#include "driver/item_check.h"
#include "driver/program_state.h"
#include "host/host_files.h"
#include "platform/bytes/utf8_text.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "present/export_writer.h"
#include "present/item_display.h"
#include "present/item_header.h"
#include "store/item_text_reader.h"
#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

namespace {

bool IsNumber(const std::string& text) {
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

void SetNonSpecificUser(ProgramState& p, int32_t user) {
  Session& s = Sess();
  s.Caller.UserName = "User";
  s.Caller.UserHandle = "User";
  s.Caller.FirstCallDate = "01/01/80";
  s.Caller.LastCallDate = "01/01/80";
  if (user == -1) s.Emulation = 0;
  if (user == -2) s.Emulation = 1;
  if (user == -3) s.Emulation = 2;
  s.Caller.SecondsLeft = 5940;
  s.Caller.TimesOn = 1;
  s.Caller.LastCallTime = "00:00";
  s.Caller.SecurityLevel = p.SysopSecurity;
  s.PageLength = 25;
  s.Caller.UserNumber = 0;
  // The access conditions read the host user record. There is none, so it
  // is all zero but for the security level, which must agree with the
  // session's: a non-specific user reads everything up to level 250 (a
  // host without files may set a SysOp level above what the byte holds).
  p.Host.User = HostUser{};
  p.Host.User.SetLevel(static_cast<uint8_t>(std::min(p.SysopSecurity, 255)));
}

// The web page's title: the BBS's name, which the host files KORVEL reads
// do not hold, so the SysOp sets it for the door (UTF-8 made CP437).
std::string PageTitle() {
  const char* name = std::getenv("KORVEL_BBS_NAME");
  return name != nullptr && *name != '\0' ? platform::ToPcText(name).bytes : "News";
}

// The run's export file, for the exit chain: whatever way the run ends,
// what was written so far reaches the file.
ExportWriter* gOpenExport = nullptr;
void CloseExportAtExit() {
  if (gOpenExport != nullptr) gOpenExport->Close();
}

void ExportStatistics(ExportWriter& out, const NewsIndexRecord& r) {
  out.PipeLine("|03-> |11", 0);
  out.PipeLine(r.ReadOnce() ? "Read Once" : "Read Always", 0);
  if (r.DeletionDays() != 0) {
    int32_t d = DeletionDaysLeft(r);
    out.PipeLine("|03, to be deleted in |11" + LongToText(d) + "|03 day" + PluralS(d) + ".", 2);
  } else {
    out.PipeLine("|03, toggled for |11Manual|03 deletion.", 2);
  }
}

// Whether the count of available records is zero. The count is a 16-bit
// number; with fewer records than it can hold it is zero only when no record
// is available, which the first available one settles without reading (and
// judging) the whole index a second time.
bool NothingAvailable(AvailabilityPass& pass, NewsSnapshot& store, int32_t records) {
  if (records > 65535) return pass.CountAvailable(store) == 0;
  NewsIndexRecord r;
  for (int32_t n = 0; n < records; ++n) {
    store.ReadRecord(n, r);
    if (!r.Deleted() && pass.IsAvailable(r)) return false;
  }
  return true;
}

}  // namespace

void EndForUnusableExport(const std::string& why) {
  LogEvent("Unable to open export file.");
  ConsoleLine("Unable to open export file.", 1);
  platform::Halt(kExitExportFileUnusable, why);
}

namespace {

// Who the export is for: the drop file's caller, a user record, or the
// non-specific user of a negative number (-1 TTY, -2 ANSI, -3 AVATAR).
// The console says whose access it is and at which level, so that a page
// meant for the public is not made, unnoticed, with the SysOp's level.
void TakeExportUser(ProgramState& prog) {
  std::string userParam = prog.Param(2);
  int32_t user = IsNumber(userParam) ? TextToLong(userParam) : 0;
  const SessionCaller& caller = Sess().Caller;
  std::string who;
  if (prog.DropFileMode) {
    TakeDropFileCaller(prog);
    who = caller.UserName + ", from the drop file";
  } else if (user >= 0) {
    LoadCallerRecord(prog, user);
    who = "user record " + LongToText(user) + ", " + caller.UserName;
  } else {
    SetNonSpecificUser(prog, user);
    who = "user " + LongToText(user) + ", a reader without a user record";
  }
  ConsoleLine("Exporting for security level " + LongToText(caller.SecurityLevel) + ": " + who + ".", 1);
}

// The file as named on the command line, with the form's extension under
// /X; the name as the SysOp typed it, unless a file of that name exists in
// another case, so that the messages name the file this is on Linux.
std::string ExportFileNameOf(const ProgramState& prog, bool html) {
  static const char* const kExtensions[] = {".ASC", ".ANS", ".AVT"};
  const uint8_t emulation = Sess().Emulation;
  std::string given = prog.Param(3);
  if (prog.HasOption(" /X")) {
    if (html)
      given += ".HTM";
    else if (emulation <= 2)
      given += kExtensions[emulation];
  }
  return platform::HostPath(given);
}

// Creates the file in its form; one that cannot be created ends the run
// with its own exit code, its path and the system's reason. From here on
// the exit chain closes it, whatever way the run ends.
void CreateExportFile(const ProgramState& prog, ExportWriter& out, bool html) {
  if (html)
    out.SetHtml(PageTitle());
  else
    out.SetEmulation(Sess().Emulation);
  if (out.Create(prog.ExportFileName) != 0) EndForUnusableExport(out.FailureText());
  gOpenExport = &out;
  platform::PushExitProc(&CloseExportAtExit);
  LogEvent("Exported to text file \"" + prog.ExportFileName + "\".");
}

// Every available item of the store in turn: its header, its statistics
// when asked for, its text. Returns how many were written.
uint16_t WriteItems(ExportWriter& out, Presentation& view, AvailabilityPass& pass, NewsSnapshot& store,
                    int32_t records) {
  uint16_t written = 0;
  NewsIndexRecord r;
  HeaderExport headers(out);
  ItemTextReader reader(store);
  std::string_view line;  // read in place from the reader's window
  for (int32_t n = 0; n < records; ++n) {
    ReadVerifiedItemConsole(store, n, r);
    if (r.Deleted() || !pass.IsAvailable(r)) continue;
    ++written;
    out.LineEnds(1);
    headers.Write(view, r);
    out.LineEnds(1);
    if (view.StatsMode) ExportStatistics(out, r);
    out.PipeLine("|03", 0);
    reader.Open(r);
    while (reader.NextLine(line)) ExportItemLine(out, view, line, reader.LastLineHasPercent());
    out.LineEnds(1);
  }
  reader.Close();
  return written;
}

}  // namespace

void ExportFunction(ProgramState& prog) {
  TakeExportUser(prog);
  // /R: the feed, of every item the user may read whatever its read-once
  // flag (a feed reader keeps its own marks); /N, /H and /V mean nothing
  // there.
  if (prog.HasOption(" /R")) {
    const char* bbs = std::getenv("KORVEL_BBS_NAME");
    const char* web = std::getenv("KORVEL_WEB_URL");
    const FeedRequest request{prog.Param(3),        prog.HasOption(" /X"), bbs != nullptr ? bbs : "",
                              web != nullptr ? web : "", prog.DataBaseName, prog.ProgramName,
                              kVersion};
    prog.AllDates = true;
    platform::Halt(ExportFeed(request, prog));
  }
  Presentation view = NewPresentation(prog);
  view.StatsMode = prog.HasOption(" /N");
  prog.AllDates = prog.HasOption(" /V");
  view.CustomHeaders = prog.HasOption(" /H");
  // /W: the web page, whatever the user's terminal.
  const bool html = prog.HasOption(" /W");
  prog.ExportFileName = ExportFileNameOf(prog, html);
  ConsoleLine("Outputting to text file \"" + prog.ExportFileName + "\"... ", 1);

  // The run ends inside this function, through the exit chain, so the
  // writer is still there when the chain closes it.
  ExportWriter out;
  CreateExportFile(prog, out, html);

  // No caller is on line: nothing that decides availability changes
  // during the run.
  AvailabilityPass pass(prog.Host, prog.AllDates);
  NewsSnapshot store(prog.Store);  // the items and their texts of one store
  store.Open();
  int32_t records = store.RecordCount();
  if (NothingAvailable(pass, store, records)) {
    ConsoleLine("* There are no unread news bulletins available.", 1);
    store.Close();
    out.Close();
    platform::Halt(1);
  }

  ForEachHeaderFile(prog, [&](const std::string& name) { CopyToExport(out, name); });
  prog.ShownCount = WriteItems(out, view, pass, store, records);
  store.Close();

  out.Attr(1);
  out.PipeLine("--- via " + prog.ProgramName + " v" + kVersion, 1);
  out.Close();
  LogEvent("Exported: " + LongToText(prog.ShownCount));
  ConsoleLine("Exported: " + LongToText(prog.ShownCount), 1);
  platform::Halt(0);
}

}  // namespace korvel
