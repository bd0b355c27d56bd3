/*
 * Turns a DOOR32.SYS or DOOR.SYS drop file into a DropFileCaller, and later copies that into the
 * session and a fresh user record. ReadDropFile loads the text, and ParseDropFile checks the line
 * count before a Reader takes the lines to ParseDoor32 or ParseDoorSys. Faults are not thrown: the
 * first one is kept in the caller's Error and Fault, and parsing runs on with harmless values.
 * Whoever calls UseDropFileCaller should therefore have looked at the result first, because it
 * does not check for a fault itself.
 */
#include "host/host_drop_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "comm/door_sys_layout.h"
#include "comm/session.h"
#include "host/host_files.h"
#include "platform/os/dos_path.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr size_t kDoor32Lines = 11;
// More than any drop file holds: the lines that matter are at the top.
constexpr size_t kMostRead = 64 * 1024;
// Stands in when a remote line's file gives speed 0, so that a remote caller does not end up with
// speed 0.
constexpr int32_t kRemoteSpeedUnsaid = 38400;
// Small enough that one more digit (times 10 plus 9) or the change from minutes to seconds (times
// 60) still fits in 64 bits.
constexpr int64_t kLargest = 1000000000000;  // digits beyond this saturate

std::string Trimmed(std::string_view text) { return TrimLeft(TrimRight(text)); }

// Lines at LF, each without its CR; a last line without an end counts.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  // "A\r\nB" and "A\r\nB\r\n" both give two lines; an empty line in the middle is kept, so that
  // line numbers stay true.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Decimal digits with blanks around them; huge values saturate.
bool WholeNumber(std::string_view text, int64_t& value) {
  const std::string t = Trimmed(text);
  if (t.empty()) return false;
  value = 0;
  for (char c : t) {
    // A sign is no digit, so "-1" is refused. The value may already hold the digits before the bad
    // character when this returns false.
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Capping at each digit, not at the end, keeps a very long row of digits from overflowing.
    if (value > kLargest) value = kLargest;
  }
  return true;
}

// Reads the lines of one file, recording the first fault.
class Reader {
 public:
  // The caller is held by reference and must outlive the reader, which writes faults straight into
  // it.
  Reader(DropFileCaller& caller, std::vector<std::string> lines) : c_(caller), lines_(std::move(lines)) {}

  // An empty Error is the mark of success, so a fault must always come with a message.
  bool Ok() const { return c_.Error.empty(); }
  // Lines count from 1, as in the messages. There is no range check here: ParseDropFile makes sure
  // beforehand that enough lines exist.
  const std::string& Line(size_t n) const { return lines_[n - 1]; }
  std::string Text(size_t n) const { return Trimmed(Line(n)); }

  void Fail(size_t n, std::string_view what, std::string_view expected) {
    // Later faults are ignored, since the parsers carry on after the first and the message should
    // name the line that failed first.
    if (!Ok()) return;
    c_.Fault = DropFileFault::kUnusable;
    c_.Error = "Drop file " + c_.Path + " cannot be used: line " + std::to_string(n) + " (" + std::string(what) +
               ") is \"" + Line(n) + "\", not " + std::string(expected) + ".";
  }

  // A number from lo to hi on line n.
  int64_t Number(size_t n, std::string_view what, int64_t lo, int64_t hi) {
    int64_t value = 0;
    if (!WholeNumber(Line(n), value) || value < lo || value > hi) {
      Fail(n, what, "a number from " + std::to_string(lo) + " to " + std::to_string(hi));
      // The low bound is within range by definition, so the caller can go on using it, for example
      // as a table index.
      return lo;
    }
    return value;
  }
  // A number of 0 or more, saturating: a host writes huge values for
  // "unlimited".
  int64_t Amount(size_t n, std::string_view what) {
    int64_t value = 0;
    if (!WholeNumber(Line(n), value)) Fail(n, what, "a number of 0 or more");
    return value;
  }

 private:
  DropFileCaller& c_;
  std::vector<std::string> lines_;
};

// Cuts off at the top only; the amounts passed in are never negative.
int32_t Clamp32(int64_t value) { return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value); }

void SetSpeed(DropFileCaller& c, int64_t speed, size_t line) {
  c.Speed = Clamp32(speed);
  // Called for remote lines only; a local caller's Speed is not set from the file.
  if (c.Speed == 0) {
    c.Speed = kRemoteSpeedUnsaid;
    c.Notes.push_back("Drop file line " + std::to_string(line) + " gives speed 0 for a remote line: taken as " +
                      std::to_string(kRemoteSpeedUnsaid) + ".");
  }
}

void ParseDoor32(DropFileCaller& c, Reader& r) {
  // Type 0 is a local caller. For the others the line setting is built from the handle: type 2
  // with handle 5 gives "fd:5,telnet", type 1 gives "fd:5".
  const int64_t type = r.Number(1, "line type", 0, 2);
  const int64_t handle = r.Number(2, "line handle", 0, 100000);
  // The line is named even when a later line is spoilt, so that the
  // console's message about it keeps off the caller's connection.
  if (r.Ok() && type != 0) {
    // Handle 0 becomes port 1, so a remote caller's Port is never 0.
    c.Port = handle < 1 ? 1 : static_cast<int32_t>(handle);
    c.NamesLine = true;
    const std::string value = "fd:" + std::to_string(handle) + (type == 2 ? ",telnet" : "");
    c.Line = platform::ParseLineSetting("", value);
    c.Line.name = value + " from " + c.Path;
  }
  const int64_t speed = r.Amount(3, "speed");
  c.BbsName = r.Text(4);
  c.UserNumber = static_cast<int32_t>(r.Number(5, "user record number", 0, INT32_MAX));
  c.UserName = r.Text(6);
  c.UserHandle = r.Text(7);
  c.SecurityLevel = static_cast<int32_t>(r.Number(8, "security level", 0, 65535));
  // 45 minutes become 2700 seconds; an "unlimited" amount is multiplied in 64 bits and only then
  // cut to the largest 32-bit value.
  c.SecondsLeft = Clamp32(r.Amount(9, "minutes left") * 60);
  // RIP and "maximum graphics" terminals understand ANSI.
  static const uint8_t kEmulations[] = {0, 1, 2, 1, 1};
  // A bad line yields 0 from Number, which keeps the index inside the table.
  c.Emulation = kEmulations[r.Number(10, "emulation", 0, 4)];
  c.NodeNumber = static_cast<uint8_t>(r.Number(11, "node number", 0, 255));
  // The speed line is read above for any caller but applied only here, once no line has failed, so
  // no note about speed is added for a spoilt file.
  if (r.Ok() && type != 0) SetSpeed(c, speed, 3);
}

// "MM/DD/YY", "MM-DD-YY", "MM/DD/YYYY" or "MM-DD-YYYY" as "MM/DD/YY".
bool LastCallDate(const std::string& text, std::string& date) {
  // The length is checked first because the fixed positions below are read without further tests.
  if (text.size() != 8 && text.size() != 10) return false;
  const char sep = text[2];
  // Both separators must be the same, so "12/31-99" is refused.
  if ((sep != '/' && sep != '-') || text[5] != sep) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 2 && i != 5 && (text[i] < '0' || text[i] > '9')) return false;
  }
  const int month = (text[0] - '0') * 10 + (text[1] - '0');
  const int day = (text[3] - '0') * 10 + (text[4] - '0');
  // Only the ranges are checked, not the length of the particular month.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // The last two digits serve both year forms: "12-31-1999" and "12/31/99" both give "12/31/99".
  date = text.substr(0, 2) + "/" + text.substr(3, 2) + "/" + text.substr(text.size() - 2);
  return true;
}

bool ClockTime(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 2 && (text[i] < '0' || text[i] > '9')) return false;
  // "23:59" passes, "24:00" and "12:60" do not.
  return (text[0] - '0') * 10 + (text[1] - '0') < 24 && (text[3] - '0') * 10 + (text[4] - '0') < 60;
}

void ParseDoorSys(DropFileCaller& c, Reader& r) {
  using namespace door_sys;
  const std::string port = UpperText(r.Text(kPort));
  int64_t portNumber = 0;
  // "COM2:" leaves "2:", and the next line takes the colon off. Text without the COM prefix, or
  // with nothing after it, leaves an empty string, which WholeNumber refuses.
  std::string digits = port.size() > 3 && port.compare(0, 3, "COM") == 0 ? port.substr(3) : std::string();
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  if (!WholeNumber(digits, portNumber) || portNumber > 255)
    r.Fail(kPort, "port", "\"COMn:\" with a port number from 0 to 255");
  // Port n's own line, as on the command line; named at once, as DOOR32.SYS
  // names its line.
  if (r.Ok() && portNumber > 0) {
    // Port numbers start at 1 and the device names at 0: COM2 gives KORVEL_COM2 and /dev/ttyS1.
    // COM0 is a local caller and names no line.
    const std::string variable = "KORVEL_COM" + std::to_string(portNumber);
    c.NamesLine = true;
    c.Line = platform::ParseLineSetting(variable, "/dev/ttyS" + std::to_string(portNumber - 1));
    c.Line.name = c.Line.line + " from " + c.Path + " (" + variable + " is not set)";
  }
  const int64_t speed = r.Amount(kSpeed, "speed");
  c.NodeNumber = static_cast<uint8_t>(r.Number(kNode, "node number", 0, 255));
  c.UserName = r.Text(kUserName);
  c.UserCity = r.Text(kCity);
  c.HomePhone = r.Text(kHomePhone);
  c.DataPhone = r.Text(kDataPhone);
  c.SecurityLevel = static_cast<int32_t>(r.Number(kSecurityLevel, "security level", 0, 65535));
  c.TimesOn = Clamp32(r.Amount(kTimesOn, "times on"));
  // The date may be empty, which means no last call is recorded; a date that is present but
  // malformed is a fault.
  if (const std::string date = r.Text(kLastCallDate); !date.empty()) {
    c.HasLastCall = LastCallDate(date, c.LastCallDate);
    if (!c.HasLastCall) r.Fail(kLastCallDate, "date of the last call", "a date MM/DD/YY or MM-DD-YYYY");
  }
  c.SecondsLeft = Clamp32(r.Amount(kSecondsLeft, "seconds left"));
  const std::string graphics = UpperText(r.Text(kGraphics));
  if (graphics == "GR" || graphics == "RIP")
    c.Emulation = 1;
  else if (graphics == "NG")
    c.Emulation = 0;
  else
    r.Fail(kGraphics, "graphics", "GR, NG or RIP");
  // 0 is a host that does not know the caller's screen.
  const int64_t page = r.Number(kPageLength, "page length", 0, 255);
  // A page length of 0 becomes 25 lines, and PageLengthGiven stays false, which later makes the
  // session's page follow the window.
  c.PageLength = page == 0 ? 25 : static_cast<uint8_t>(page);
  c.PageLengthGiven = page > 0;
  c.UserNumber = static_cast<int32_t>(r.Number(kUserNumber, "user record number", 0, INT32_MAX));
  c.Uploads = Clamp32(r.Amount(kUploads, "uploads"));
  c.Downloads = Clamp32(r.Amount(kDownloads, "downloads"));
  c.SysopName = r.Text(kSysopName);
  c.UserHandle = r.Text(kHandle);
  // An empty time becomes midnight, which passes the check below.
  c.LastCallTime = r.Text(kLastCallTime).empty() ? std::string("00:00") : r.Text(kLastCallTime);
  if (!ClockTime(c.LastCallTime)) r.Fail(kLastCallTime, "time of the last call", "a time HH:MM");
  // Port and Speed are set only for a remote caller in a file without faults.
  if (!r.Ok() || portNumber == 0) return;
  c.Port = static_cast<int32_t>(portNumber);
  SetSpeed(c, speed, kSpeed);
}

}  // namespace

DropFileKind DropFileKindOf(std::string_view path) {
  // Either separator ends the directory part, and the case of the name does not matter:
  // "C:\BBS\door.sys" is a DOOR.SYS.
  const size_t cut = path.find_last_of("/\\");
  const std::string name = UpperText(cut == std::string_view::npos ? path : path.substr(cut + 1));
  if (name == "DOOR32.SYS") return DropFileKind::kDoor32;
  if (name == "DOOR.SYS") return DropFileKind::kDoorSys;
  return DropFileKind::kNone;
}

DropFileCaller ParseDropFile(DropFileKind kind, std::string_view path, std::string_view text) {
  DropFileCaller c;
  c.Kind = kind;
  c.Path = std::string(path);
  std::vector<std::string> lines = SplitLines(text);
  // Any kind other than kDoor32, kNone included, is held to the DOOR.SYS layout here and in the
  // choice of parser below.
  const size_t needed = kind == DropFileKind::kDoor32 ? kDoor32Lines : door_sys::kHostLines;
  if (lines.size() < needed) {
    c.Fault = DropFileFault::kUnusable;
    c.Error = "Drop file " + c.Path + " cannot be used: it has " + std::to_string(lines.size()) + " line" +
              (lines.size() == 1 ? "" : "s") + ", " + std::to_string(needed) + " expected.";
    return c;
  }
  Reader reader(c, std::move(lines));
  if (kind == DropFileKind::kDoor32)
    ParseDoor32(c, reader);
  else
    ParseDoorSys(c, reader);
  // A host without aliases leaves the handle empty: the name stands for it.
  if (c.UserHandle.empty()) c.UserHandle = c.UserName;
  // Notes describe how a usable file was understood; a refused one reports its error alone.
  if (!c.Usable()) c.Notes.clear();
  return c;
}

DropFileCaller ReadDropFile(std::string_view path) {
  const std::string hostPath = platform::HostPath(path);
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  // Saved at once, before a later call can change errno.
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    text.resize(kMostRead);
    size_t got = 0;
    // One read may return less than was asked for, so reading goes on until the end of the file,
    // an error or a full buffer. A longer file is cut there without an error.
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Drops the unread rest of the buffer, which would otherwise be parsed as text.
    text.resize(got);
    ::close(fd);
  }
  // A read that fails halfway is reported in the same way as a file that cannot be opened; its
  // partial text is not parsed.
  if (error != 0) {
    DropFileCaller c;
    c.Kind = DropFileKindOf(path);
    c.Path = std::string(path);
    c.Fault = DropFileFault::kMissing;
    c.Error = "Unable to open drop file " + c.Path + " (" + std::strerror(error) + ").";
    return c;
  }
  return ParseDropFile(DropFileKindOf(path), path, text);
}

void UseDropFileCaller(const DropFileCaller& caller, HostUser& user) {
  Session& s = Sess();
  SessionCaller& c = s.Caller;
  // Names are cut to 35 characters, the city to 30 and the phone numbers to 15.
  c.UserName = Cut(caller.UserName, 35);
  c.UserHandle = Cut(caller.UserHandle, 35);
  c.BbsName = Cut(caller.BbsName, 35);
  // These four replace the session's values only when the file has them; ParseDoor32 sets none of
  // them, so after a DOOR32.SYS the session keeps its own.
  if (!caller.SysopName.empty()) c.SysopName = Cut(caller.SysopName, 35);
  if (!caller.UserCity.empty()) c.UserCity = Cut(caller.UserCity, 30);
  if (!caller.HomePhone.empty()) c.HomePhone = Cut(caller.HomePhone, 15);
  if (!caller.DataPhone.empty()) c.DataPhone = Cut(caller.DataPhone, 15);
  c.UserNumber = caller.UserNumber;
  c.SecurityLevel = caller.SecurityLevel;
  c.TimesOn = caller.TimesOn;
  c.Uploads = caller.Uploads;
  c.Downloads = caller.Downloads;
  c.SecondsLeft = caller.SecondsLeft;
  // Date and time go together, so a file without a last call leaves both as they were.
  if (caller.HasLastCall) {
    c.LastCallDate = caller.LastCallDate;
    c.LastCallTime = caller.LastCallTime;
  }
  s.Emulation = caller.Emulation;
  s.PageLength = caller.PageLength;
  s.PageFollowsWindow = !caller.PageLengthGiven;

  // Starts from an empty record, so that nothing from an earlier user remains beside the level and
  // flags set below.
  user = HostUser{};
  // The level is held in one byte, so a file's 65535 becomes 255 instead of wrapping.
  user.SetLevel(static_cast<uint8_t>(caller.SecurityLevel > 255 ? 255 : caller.SecurityLevel));
  // Flags 15 and 12 are the ones the access conditions EA and EV test; with neither set, EN holds.
  if (caller.Emulation == 1) user.SetFlag(15);
  if (caller.Emulation == 2) user.SetFlag(12);
}

}  // namespace korvel
