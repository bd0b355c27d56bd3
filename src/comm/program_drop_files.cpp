/*
 * Builds each drop file as an array of strings, one per line, from the session's values at the
 * moment of the call, and hands it to a shared writer that joins and stores them. WriteDoorSys
 * fills its slots by the line numbers of door_sys_layout.h, while WriteDorinfo lists its lines in
 * file order. Failure shows only in the session's LastError, which success does not clear, so a
 * leftover value from before the call looks the same.
 */
#include "comm/program_drop_files.h"

#include <unistd.h>

#include <iterator>

#include "comm/door_sys_layout.h"
#include "comm/session.h"
#include "platform/os/dos_path.h"
#include "platform/os/private_files.h"
#include "util/text.h"

namespace korvel {

namespace {

// The file is put together in memory first and written in one call. A failed close counts as a
// failure too, since a write error may surface only there.
void WriteDropFile(std::string_view dir, const std::string& name, const std::string* lines, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += lines[i] + "\r\n";
  const int fd = platform::CreatePrivateFile(platform::HostPath(std::string(dir) + name), false);
  const bool written = fd >= 0 && platform::WriteAllBytes(fd, text);
  if (fd >= 0 && ::close(fd) != 0) Sess().LastError = 9;
  if (!written) Sess().LastError = 9;
}

// A name at its first blank: the part before it and the rest after it.
void SplitName(const std::string& name, std::string& first, std::string& rest) {
  // "Ann Mary Lee" gives "Ann" and "Mary Lee"; a name with no blank becomes the first part whole
  // and leaves the rest empty.
  const size_t blank = name.find(' ');
  first = blank == std::string::npos ? name : name.substr(0, blank);
  rest = blank == std::string::npos ? std::string() : name.substr(blank + 1);
}

// The name WriteDorinfo writes: "DORINFO" + node + ".DEF" when NodeDorinfo,
// else "DORINFO1.DEF".
std::string DorinfoName() {
  const Session& s = Sess();
  return s.NodeDorinfo ? "DORINFO" + LongToText(s.NodeNumber) + ".DEF" : std::string("DORINFO1.DEF");
}

}  // namespace

void WriteDoorSys(std::string_view dir) {
  using namespace door_sys;
  const Session& s = Sess();
  const SessionCaller& c = s.Caller;
  // A slot left unset stays an empty string and still becomes a line of its own, so the lines
  // after it keep their places.
  std::string lines[kDoorLines];
  // Layout numbers count from 1, the array from 0; an n of 0 would index outside it.
  auto line = [&](size_t n) -> std::string& { return lines[n - 1]; };
  line(kPort) = s.ComSpeed > 0 ? "COM" + LongToText(s.ComPort) + ":" : std::string("COM0:");
  line(kSpeed) = LongToText(s.ConnectSpeed);
  line(kDataBits) = "8";
  line(kNode) = LongToText(s.NodeNumber);
  line(kLockedSpeed) = "N";
  line(kScreen) = line(kPrinter) = line(kPageBell) = line(kCallerAlarm) = "Y";
  line(kUserName) = c.UserName;
  line(kCity) = c.UserCity;
  line(kHomePhone) = c.HomePhone;
  line(kDataPhone) = c.DataPhone;
  line(kPassword) = c.UserPassword;
  line(kSecurityLevel) = LongToText(c.SecurityLevel);
  line(kTimesOn) = LongToText(c.TimesOn);
  line(kLastCallDate) = c.LastCallDate;
  line(kSecondsLeft) = LongToText(c.SecondsLeft);
  // Whole minutes, the remainder dropped: 3599 seconds left gives 59.
  line(kMinutesLeft) = LongToText(c.SecondsLeft / 60);
  line(kGraphics) = s.Emulation == 1 ? "GR" : "NG";
  line(kPageLength) = LongToText(s.PageLength);
  line(kExpert) = "N";
  line(kConferences) = "1234567";
  line(kConference) = "1";
  line(kExpiryDate) = "12/31/99";
  line(kUserNumber) = LongToText(c.UserNumber);
  line(kProtocol) = "X";
  line(kUploads) = LongToText(c.Uploads);
  line(kDownloads) = LongToText(c.Downloads);
  line(kKbToday) = "0";
  line(kKbLimit) = "999999";
  WriteDropFile(dir, "DOOR.SYS", lines, std::size(lines));
}

void WriteDorinfo(std::string_view dir) {
  const Session& s = Sess();
  const SessionCaller& c = s.Caller;
  std::string sysopFirst, sysopRest, userFirst, userRest;
  SplitName(c.SysopName, sysopFirst, sysopRest);
  SplitName(c.UserName, userFirst, userRest);
  // Position alone gives a line its meaning here, so an entry must stay even when its value is
  // empty.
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
