/*
 * Sets up a run from a caller's drop file, from KORVEL_HOST, or from both, and keeps the caller's
 * read mark. The steps share ProgramState: the drop file is read into p.Drop, whose SysOp name
 * TakeBuiltInHost uses and whose values TakeDropFileCaller puts in the session. Errors in the drop
 * file or the settings are not reported where they arise but kept in HostError until
 * EndIfHostUnusable ends the run, so that call belongs before the caller's values are used.
 */
#include "driver/drop_file_mode.h"

#include <cstdlib>
#include <string>

#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/program_state.h"
#include "host/host_drop_file.h"
#include "host/host_files.h"
#include "platform/os/exit_chain.h"
#include "platform/os/line_setting.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr int kDefaultSysopLevel = 255;

// The first refusal stands, with its exit code: after a missing drop file, a bad
// KORVEL_SYSOP_LEVEL changes neither.
void Refuse(ProgramState& p, std::string message, int code) {
  if (!p.HostError.empty()) return;
  p.HostError = std::move(message);
  p.HostErrorCode = code;
}

}  // namespace

bool TakesDropFile(const ProgramState& p) {
  // ADD, EDIT, READ, LIBRARY and EXPORT: the functions with a user.
  const int f = p.FunctionNumber;
  return (f >= 1 && f <= 4) || f == 8 ? DropFileKindOf(p.Param(2)) != DropFileKind::kNone : false;
}

void ReadCallerDropFile(ProgramState& p) {
  p.Drop = ReadDropFile(p.Param(2));
  // Named also for a file refused for a later line: the message then keeps
  // off the caller's connection. KORVEL_LINE_OPTIONS says what the host
  // cannot: the caller's character set (and telnet for a line the file
  // calls serial).
  if (p.Drop.NamesLine) {
    const char* options = std::getenv("KORVEL_LINE_OPTIONS");
    platform::SetDefaultLine(p.Drop.Port, options != nullptr && *options != '\0'
                                              ? platform::WithLineOptions(p.Drop.Line, options)
                                              : p.Drop.Line);
  }
  if (!p.Drop.Usable())
    Refuse(p, p.Drop.Error,
           p.Drop.Fault == DropFileFault::kMissing ? kExitHostFileMissing : kExitDropFileUnusable);
}

bool BuiltInHostAsked(ProgramState& p) {
  const char* value = std::getenv("KORVEL_HOST");
  const std::string host = value == nullptr ? std::string() : UpperText(value);
  if (host.empty() || host == "RENEGADE") return false;
  if (host == "DROPFILE") return true;
  Refuse(p, "KORVEL_HOST=" + std::string(value) + " names no host (known: renegade, dropfile).",
         kExitDropFileUnusable);
  // True although the name is unknown: the run then counts as one without host files, and
  // HostError holds the refusal.
  return true;
}

void TakeBuiltInHost(ProgramState& p) {
  UseBuiltInHost(p.Host);
  p.TextDir = p.ProgramDir;
  p.LogDir = p.ProgramDir;
  p.HostSysopName = Cut(p.Drop.SysopName.empty() ? std::string("SysOp") : p.Drop.SysopName, 30);
  p.DataBaseName = "KORVEL";
  p.SysopSecurity = kDefaultSysopLevel;
  if (const char* level = std::getenv("KORVEL_SYSOP_LEVEL"); level != nullptr && *level != '\0') {
    const std::string text = TrimLeft(TrimRight(level));
    // The length is tested before the conversion, which so sees at most 99999: 70000 falls to the
    // range, 065535 to its six characters.
    if (AllDigits(text) && text.size() <= 5 && TextToLong(text) <= 65535)
      p.SysopSecurity = TextToLong(text);
    else
      Refuse(p, "KORVEL_SYSOP_LEVEL=" + std::string(level) + " is not a security level from 0 to 65535.",
             kExitDropFileUnusable);
  }
}

void EndIfHostUnusable(const ProgramState& p) {
  if (p.DropFileMode) WriteLog("? " + TimeHMS() + "  Drop file: " + p.Param(2));
  if (!p.HostError.empty()) platform::Halt(p.HostErrorCode, p.HostError);
  for (const std::string& note : p.Drop.Notes) LogEvent(note);
}

void TakeDropFileCaller(ProgramState& p) {
  UseDropFileCaller(p.Drop, p.Host.User);
  SessionCaller& c = Sess().Caller;
  ReadMark mark;
  // Without a mark the last call stays as the drop file left it.
  if (!FindReadMark(p.Store, c.UserNumber, c.BbsName, mark)) return;
  // Equal moments keep the drop file's last call; a drop file without one gives way to the mark,
  // whatever its date.
  if (p.Drop.HasLastCall &&
      TextDateSeconds(mark.Date, mark.Time) <= TextDateSeconds(c.LastCallDate, c.LastCallTime))
    return;
  c.LastCallDate = mark.Date;
  c.LastCallTime = mark.Time;
}

void MoveReadMarkOn(const ProgramState& p, const ReadMark& moment) {
  if (!CallerStillOnline()) CarrierLost();
  const SessionCaller& c = Sess().Caller;
  // An empty result means saved; a failure is told on the console and logged but does not end the
  // run.
  const std::string failed = SaveReadMark(p.Store, c.UserNumber, c.BbsName, moment);
  if (failed.empty()) return;
  const std::string message =
      "Could not save the read mark in " + ReadMarksFileName(p.Store) + " (" + failed + ").";
  ConsoleLine("* " + message);
  LogEvent(message);
}

}  // namespace korvel
