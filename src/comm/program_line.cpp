#include "comm/program_line.h"

#include "comm/comm_internal.h"
#include "platform/console.h"

namespace korvel {

const char* TerminalTypeFor(uint8_t emulation) { return emulation == 1 ? "ansi" : "dumb"; }

platform::ChildOutcome RunWithCallerLine(platform::ChildSpec spec, bool onTerminal) {
  using platform::ChildLine;
  Session& s = Sess();
  platform::CallerChannel& channel = comm_detail::Channel();
  platform::ChildOutcome outcome;
  platform::ConsoleRefresh();
  if (!comm_detail::IsRemote()) {
    spec.line = ChildLine::kInherited;
    const bool screen = platform::ConsoleInScreenMode();
    if (screen) platform::ConsoleRestore();
    outcome = platform::RunChild(spec);
    if (screen) platform::ConsoleEnterScreenMode(true);
    TakeBackCallerLine();
    return outcome;
  }
  if (!channel.IsOpen() || !channel.Carrier()) {
    outcome.hungUp = true;
    return outcome;
  }
  if (onTerminal) {
    spec.line = ChildLine::kTerminal;
    spec.term = TerminalTypeFor(s.Emulation);
    spec.rows = s.PageLength > 0 ? s.PageLength : 25;
    spec.cols = 80;
    channel.LendToRelay();
  } else if (channel.Telnet()) {
    spec.line = ChildLine::kRelayed;
    channel.LendToRelay();
  } else {
    spec.line = ChildLine::kDirect;
    channel.Lend();
  }
  spec.lineFd = channel.LentFd();
  spec.telnet = channel.Telnet();
  spec.lineHasDcd = channel.ReportsDcd();
  outcome = platform::RunChild(spec);
  TakeBackCallerLine();
  return outcome;
}

}  // namespace korvel
