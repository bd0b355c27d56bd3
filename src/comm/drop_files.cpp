/*
 * Writes the drop files that describe the open session to another program, DOOR.SYS and the
 * DORINFO file. Each writer lays the session's values out as an array whose order is the file's
 * format, and one shared helper joins the lines and writes them in one go. Nothing is returned: a
 * failure leaves 9 in the session's LastError, while a success leaves LastError untouched, so an
 * older error has to be cleared before the call.
 */
#include "comm/drop_files.h"

#include <unistd.h>

#include <iterator>

#include "comm/session.h"
#include "platform/dos_path.h"
#include "platform/private_files.h"
#include "util/text.h"

namespace korvel {

namespace {

// The directory and name are joined with nothing between them, so dir must end in its own
// separator.
void WriteDropFile(std::string_view dir, const std::string& name, const std::string* lines, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += lines[i] + "\r\n";
  const int fd = platform::CreatePrivateFile(platform::HostPath(std::string(dir) + name), false);
  const bool written = fd >= 0 && platform::WriteAllBytes(fd, text);
  // Closing can still report a failed write, so it counts as an error too; a file that could not
  // be created is caught by the next line.
  if (fd >= 0 && ::close(fd) != 0) Sess().LastError = 9;
  if (!written) Sess().LastError = 9;
}

// A name at its first blank: the part before it and the rest after it.
void SplitName(const std::string& name, std::string& first, std::string& rest) {
  // "A B C" gives "A" and "B C"; a name without a blank leaves the rest empty, which still takes
  // up its line in the file.
  const size_t blank = name.find(' ');
  first = blank == std::string::npos ? name : name.substr(0, blank);
  rest = blank == std::string::npos ? std::string() : name.substr(blank + 1);
}

}  // namespace

std::string DorinfoName() {
  const Session& s = Sess();
  return s.NodeDorinfo ? "DORINFO" + LongToText(s.NodeNumber) + ".DEF" : std::string("DORINFO1.DEF");
}

void WriteDoorSys(std::string_view dir) {
  const Session& s = Sess();
  const SessionCaller& c = s.Caller;
  const std::string lines[] = {
      s.ComSpeed > 0 ? "COM" + LongToText(s.ComPort) + ":" : std::string("COM0:"),
      LongToText(s.ConnectSpeed),
      "8",
      LongToText(s.NodeNumber),
      "N", "Y", "Y", "Y", "Y",
      c.UserName,
      c.UserCity,
      c.HomePhone,
      c.DataPhone,
      c.UserPassword,
      LongToText(c.SecurityLevel),
      LongToText(c.TimesOn),
      c.LastCallDate,
      LongToText(c.SecondsLeft),
      LongToText(c.SecondsLeft / 60),
      s.Emulation == 1 ? "GR" : "NG",
      LongToText(s.PageLength),
      "N",
      "1234567",
      "1",
      "12/31/99",
      LongToText(c.UserNumber),
      "X",
      LongToText(c.Uploads),
      LongToText(c.Downloads),
      "0",
      "999999",
  };
  WriteDropFile(dir, "DOOR.SYS", lines, std::size(lines));
}

void WriteDorinfo(std::string_view dir) {
  const Session& s = Sess();
  const SessionCaller& c = s.Caller;
  std::string sysopFirst, sysopRest, userFirst, userRest;
  SplitName(c.SysopName, sysopFirst, sysopRest);
  SplitName(c.UserName, userFirst, userRest);
  const std::string lines[] = {
      UpperText(c.BbsName),
      UpperText(sysopFirst),
      UpperText(sysopRest),
      s.ComSpeed > 0 ? "COM" + LongToText(s.ComPort) : std::string("COM0"),
      LongToText(s.ConnectSpeed) + " BAUD,N,8,1",
      "0",
      UpperText(userFirst),
      UpperText(userRest),
      UpperText(c.UserCity),
      LongToText(s.Emulation),
      LongToText(c.SecurityLevel),
      LongToText(c.SecondsLeft / 60),
      "-1",
  };
  WriteDropFile(dir, DorinfoName(), lines, std::size(lines));
}

}  // namespace korvel
