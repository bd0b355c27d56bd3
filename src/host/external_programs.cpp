#include "host/external_programs.h"

#include "comm/session.h"
#include "util/text.h"

namespace korvel {

std::string ExpandMacros(std::string_view commandLine, std::string_view file) {
  const Session& s = Sess();
  std::string out(commandLine);
  out = ReplaceAll(out, "%B", LongToText(s.ConnectSpeed));
  out = ReplaceAll(out, "%P", LongToText(s.ComPort));
  out = ReplaceAll(out, "%F", file);
  out = ReplaceAll(out, "%T", LongToText(s.Caller.SecondsLeft / 60));
  out = ReplaceAll(out, "%N", LongToText(s.NodeNumber));
  out = ReplaceAll(out, "%G", LongToText(s.Emulation));
  out = ReplaceAll(out, "%R", LongToText(s.Caller.UserNumber));
  return Cut(out);
}

}  // namespace korvel
