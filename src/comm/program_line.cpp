/*
 * Chooses how the program is attached to the caller, fills the request to match and runs it. For a
 * remote caller the order matters: the line is lent, its lent descriptor goes into the request,
 * the child runs, and TakeBackCallerLine follows. A local run ends with that call too, as it also
 * drops waiting keys and restarts the idle count.
 */
#include "comm/program_line.h"

#include "comm/comm_internal.h"
#include "platform/screen/console.h"

namespace korvel {

const char* TerminalTypeFor(uint8_t emulation) { return emulation == 1 ? "ansi" : "dumb"; }

platform::ChildOutcome RunWithCallerLine(platform::ChildRequest request, bool onTerminal) {
  using platform::ChildLine;
  Session& s = Sess();
  platform::CallerChannel& channel = comm_detail::Channel();
  platform::ChildOutcome outcome;
  platform::ConsoleRefresh();
  if (!comm_detail::IsRemote()) {
    request.line = ChildLine::kInherited;
    const bool screen = platform::ConsoleInScreenMode();
    if (screen) platform::ConsoleRestore();
    outcome = platform::RunChild(request);
    if (screen) platform::ConsoleEnterScreenMode(true);
    TakeBackCallerLine();
    return outcome;
  }
  // Tested before any lending, so this early return has nothing to take back.
  if (!channel.IsOpen() || !channel.Carrier()) {
    outcome.hungUp = true;
    return outcome;
  }
  if (onTerminal) {
    request.line = ChildLine::kTerminal;
    request.term = TerminalTypeFor(s.Emulation);
    // A page length of 0 gives the pty 25 rows.
    request.rows = s.PageLength > 0 ? s.PageLength : 25;
    request.cols = 80;
    channel.LendToRelay();
  } else if (channel.Telnet()) {
    request.line = ChildLine::kRelayed;
    channel.LendToRelay();
  } else {
    request.line = ChildLine::kDirect;
    channel.Lend();
  }
  request.lineFd = channel.LentFd();
  request.telnet = channel.Telnet();
  request.lineHasDcd = channel.ReportsDcd();
  outcome = platform::RunChild(request);
  TakeBackCallerLine();
  return outcome;
}

}  // namespace korvel
