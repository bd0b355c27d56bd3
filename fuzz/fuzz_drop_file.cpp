// The reader of the drop files DOOR32.SYS and DOOR.SYS.
//
// Files as a host writes them (the project's fixture writer), with every
// value the fuzzer picks, in range or not: the file is taken exactly when
// every line holds what it stands for, the first line that does not is the
// one the reason names, and a file that is taken gives back the values
// written (texts without the blanks around them, the line, the speed and
// the emulation as the door uses them).
//
// Any bytes at all: a file is either taken or refused with a reason, the
// same whether its lines end in CR LF or in LF alone, and what is taken is
// in the ranges the door relies on.
//
// Input: byte 0 the kind (bit 0: DOOR.SYS) and the way (bit 1: any bytes);
// the rest the values or the bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fixture/drop_file_fixture.h"
#include "host/host_drop_file.h"

namespace {

using korvel::DropFileCaller;
using korvel::DropFileKind;

using fuzz_check::Check;

bool Blank(char c) { return c == ' ' || c == '\0' || c == '\xFF'; }

std::string Trimmed(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A text value for one line: any bytes but the line's end.
std::string LineText(FuzzedDataProvider& in) {
  std::string text = in.ConsumeRandomLengthString(40);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

int32_t Value(FuzzedDataProvider& in, int32_t lo, int32_t hi) {
  // Mostly near the range, now and then anything.
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeIntegral<int32_t>();
  return in.ConsumeIntegralInRange<int32_t>(lo - 2, hi + 2);
}

// The first line whose value is out of its range (0 when none).
struct FirstBad {
  size_t line = 0;
  void Need(size_t n, bool ok) {
    if (!ok && line == 0) line = n;
  }
};

void CheckRefusal(const DropFileCaller& c, size_t line) {
  Check(!c.Usable() && c.Fault == korvel::DropFileFault::kUnusable);
  const std::string reason = "Drop file " + c.Path + " cannot be used: line " + std::to_string(line) + " (";
  Check(c.Error.compare(0, reason.size(), reason) == 0);
  Check(c.Notes.empty());
}

void Door32(FuzzedDataProvider& in) {
  korvel::fixture::Door32Description d;
  d.LineType = Value(in, 0, 2);
  d.LineHandle = Value(in, 0, 100000);
  d.Speed = Value(in, 0, 115200);
  d.BbsName = LineText(in);
  d.UserNumber = Value(in, 0, 1000);
  d.RealName = LineText(in);
  d.Alias = LineText(in);
  d.Level = Value(in, 0, 65535);
  d.MinutesLeft = Value(in, 0, 1000);
  d.Emulation = Value(in, 0, 4);
  d.Node = Value(in, 0, 255);
  const DropFileCaller c = korvel::ParseDropFile(DropFileKind::kDoor32, "DOOR32.SYS",
                                                 korvel::fixture::DropFileText(korvel::fixture::Door32Lines(d)));
  FirstBad bad;
  bad.Need(1, d.LineType >= 0 && d.LineType <= 2);
  bad.Need(2, d.LineHandle >= 0 && d.LineHandle <= 100000);
  bad.Need(3, d.Speed >= 0);
  bad.Need(5, d.UserNumber >= 0);
  bad.Need(8, d.Level >= 0 && d.Level <= 65535);
  bad.Need(9, d.MinutesLeft >= 0);
  bad.Need(10, d.Emulation >= 0 && d.Emulation <= 4);
  bad.Need(11, d.Node >= 0 && d.Node <= 255);
  // The line is named as soon as its two lines are good.
  const bool named = d.LineType >= 1 && d.LineType <= 2 && d.LineHandle >= 0 && d.LineHandle <= 100000;
  Check(c.NamesLine == named);
  if (named) {
    Check(c.Port == (d.LineHandle < 1 ? 1 : d.LineHandle));
    Check(c.Line.fd == d.LineHandle && c.Line.telnet == (d.LineType == 2));
  }
  if (bad.line != 0) return CheckRefusal(c, bad.line);
  Check(c.Usable() && c.Error.empty());
  Check(c.BbsName == Trimmed(d.BbsName) && c.UserName == Trimmed(d.RealName));
  Check(c.UserHandle == (Trimmed(d.Alias).empty() ? Trimmed(d.RealName) : Trimmed(d.Alias)));
  Check(c.UserNumber == d.UserNumber && c.SecurityLevel == d.Level && c.NodeNumber == d.Node);
  Check(c.SecondsLeft == (d.MinutesLeft > INT32_MAX / 60 ? INT32_MAX : d.MinutesLeft * 60));
  static const uint8_t kEmulation[] = {0, 1, 2, 1, 1};
  Check(c.Emulation == kEmulation[d.Emulation]);
  Check(c.Speed == (d.LineType == 0 ? 0 : d.Speed == 0 ? 38400 : d.Speed));
}

std::string Digits(FuzzedDataProvider& in, int lo, int hi, size_t width) {
  std::string text = std::to_string(in.ConsumeIntegralInRange<int>(lo, hi));
  while (text.size() < width) text.insert(0, "0");
  return text;
}

// A date as hosts write it, good or not: "MM/DD/YY", "MM-DD-YYYY" and the like.
std::string DateText(FuzzedDataProvider& in, bool& good, std::string& asRead) {
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) {
    good = true;  // no date at all
    asRead.clear();
    return "";
  }
  const int month = in.ConsumeIntegralInRange<int>(0, 13), day = in.ConsumeIntegralInRange<int>(0, 32);
  const char sep = in.PickValueInArray({'/', '-', '.'});
  const bool longYear = in.ConsumeBool();
  std::string mm = Digits(in, month, month, 2), dd = Digits(in, day, day, 2);
  std::string year = longYear ? Digits(in, 1980, 2030, 4) : Digits(in, 0, 99, 2);
  good = month >= 1 && month <= 12 && day >= 1 && day <= 31 && sep != '.';
  asRead = mm + "/" + dd + "/" + year.substr(year.size() - 2);
  return mm + sep + dd + sep + year;
}

std::string TimeText(FuzzedDataProvider& in, bool& good) {
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) {
    good = true;  // none: midnight
    return "";
  }
  const int hour = in.ConsumeIntegralInRange<int>(0, 25), minute = in.ConsumeIntegralInRange<int>(0, 61);
  good = hour < 24 && minute < 60;
  return Digits(in, hour, hour, 2) + ":" + Digits(in, minute, minute, 2);
}

void DoorSys(FuzzedDataProvider& in) {
  korvel::fixture::DoorSysDescription d;
  d.Port = Value(in, 0, 255);
  d.Speed = Value(in, 0, 115200);
  d.Node = Value(in, 0, 255);
  d.RealName = LineText(in);
  d.Location = LineText(in);
  d.HomePhone = LineText(in);
  d.DataPhone = LineText(in);
  d.Level = Value(in, 0, 65535);
  d.TimesOn = Value(in, 0, 1000);
  bool dateGood = false;
  std::string date;
  d.LastCallDate = DateText(in, dateGood, date);
  d.SecondsLeft = Value(in, 0, 100000);
  d.Graphics = in.ConsumeBool();
  d.PageLength = Value(in, 0, 255);
  d.UserNumber = Value(in, 0, 1000);
  d.Uploads = Value(in, 0, 1000);
  d.Downloads = Value(in, 0, 1000);
  d.SysopName = LineText(in);
  d.Alias = LineText(in);
  bool timeGood = false;
  d.LastCallTime = TimeText(in, timeGood);
  std::vector<std::string> lines = korvel::fixture::DoorSysLines(d);
  // Line 19, the minutes, is not read: it may hold anything.
  lines[18] = LineText(in);
  const DropFileCaller c =
      korvel::ParseDropFile(DropFileKind::kDoorSys, "DOOR.SYS", korvel::fixture::DropFileText(lines));
  FirstBad bad;
  bad.Need(1, d.Port >= 0 && d.Port <= 255);
  bad.Need(2, d.Speed >= 0);
  bad.Need(4, d.Node >= 0 && d.Node <= 255);
  bad.Need(15, d.Level >= 0 && d.Level <= 65535);
  bad.Need(16, d.TimesOn >= 0);
  bad.Need(17, dateGood);
  bad.Need(18, d.SecondsLeft >= 0);
  bad.Need(21, d.PageLength >= 0 && d.PageLength <= 255);
  bad.Need(26, d.UserNumber >= 0);
  bad.Need(28, d.Uploads >= 0);
  bad.Need(29, d.Downloads >= 0);
  bad.Need(45, timeGood);
  // COMn: names port n's own line, as soon as line 1 is read.
  Check(c.NamesLine == (d.Port >= 1 && d.Port <= 255));
  Check(!c.NamesLine || c.Line.line == "/dev/ttyS" + std::to_string(d.Port - 1));
  if (bad.line != 0) return CheckRefusal(c, bad.line);
  Check(c.Usable() && c.Error.empty());
  Check(c.UserName == Trimmed(d.RealName) && c.UserCity == Trimmed(d.Location));
  Check(c.HomePhone == Trimmed(d.HomePhone) && c.DataPhone == Trimmed(d.DataPhone));
  Check(c.SysopName == Trimmed(d.SysopName));
  Check(c.UserHandle == (Trimmed(d.Alias).empty() ? Trimmed(d.RealName) : Trimmed(d.Alias)));
  Check(c.NodeNumber == d.Node && c.SecurityLevel == d.Level && c.TimesOn == d.TimesOn);
  Check(c.SecondsLeft == d.SecondsLeft && c.UserNumber == d.UserNumber);
  Check(c.Uploads == d.Uploads && c.Downloads == d.Downloads);
  Check(c.Emulation == (d.Graphics ? 1 : 0));
  Check(c.PageLength == (d.PageLength == 0 ? 25 : d.PageLength) && c.PageLengthGiven == (d.PageLength > 0));
  Check(c.HasLastCall == !date.empty() && (date.empty() || c.LastCallDate == date));
  Check(c.LastCallTime == (d.LastCallTime.empty() ? "00:00" : d.LastCallTime));
  // COM0: a local session; COMn: port n.
  Check(c.Port == (d.Port == 0 ? 1 : d.Port));
  Check(c.Speed == (d.Port == 0 ? 0 : d.Speed == 0 ? 38400 : d.Speed));
}

// LF alone where the line has no CR before it.
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

bool Same(const DropFileCaller& a, const DropFileCaller& b) {
  return a.Fault == b.Fault && a.Error == b.Error && a.Notes == b.Notes && a.Port == b.Port &&
         a.Speed == b.Speed && a.NamesLine == b.NamesLine && a.Line.line == b.Line.line &&
         a.UserName == b.UserName && a.UserHandle == b.UserHandle && a.BbsName == b.BbsName &&
         a.SysopName == b.SysopName && a.UserCity == b.UserCity && a.UserNumber == b.UserNumber &&
         a.SecurityLevel == b.SecurityLevel && a.TimesOn == b.TimesOn && a.SecondsLeft == b.SecondsLeft &&
         a.Emulation == b.Emulation && a.PageLength == b.PageLength && a.NodeNumber == b.NodeNumber &&
         a.HasLastCall == b.HasLastCall && a.LastCallDate == b.LastCallDate && a.LastCallTime == b.LastCallTime;
}

void AnyBytes(DropFileKind kind, std::string_view text) {
  const char* name = kind == DropFileKind::kDoor32 ? "DOOR32.SYS" : "DOOR.SYS";
  const DropFileCaller c = korvel::ParseDropFile(kind, name, text);
  Check(c.Usable() == c.Error.empty());
  Check(Same(c, korvel::ParseDropFile(kind, name, WithCrLf(text))));
  if (!c.Usable()) return;
  Check(c.Emulation <= 2 && c.PageLength >= 1 && c.Port >= 1 && c.Speed >= 0 && c.SecondsLeft >= 0);
  Check(c.SecurityLevel >= 0 && c.SecurityLevel <= 65535 && c.UserNumber >= 0);
  Check(!c.UserHandle.empty() || c.UserName.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const DropFileKind kind = (data[0] & 1) ? DropFileKind::kDoorSys : DropFileKind::kDoor32;
  if (data[0] & 2) {
    AnyBytes(kind, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  FuzzedDataProvider in(data + 1, size - 1);
  if (kind == DropFileKind::kDoor32)
    Door32(in);
  else
    DoorSys(in);
  return 0;
}
