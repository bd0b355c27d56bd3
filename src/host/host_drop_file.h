// The drop files today's BBS hosts start a door with, instead of their own
// data files: DOOR32.SYS (11 lines) and DOOR.SYS (52 lines), read from the
// path the host gives. What a file holds is checked field by field: a file
// that is missing, short or holds something that is not what its line
// stands for is refused with the reason, never guessed at.
//
// The caller's line: DOOR32.SYS type 2 is the socket whose descriptor line
// 2 gives, in telnet mode; type 1 a serial line, port n = its handle
// (KORVEL_COM<n> when set, else the handle as a descriptor); type 0 and
// DOOR.SYS "COM0:" a local session; DOOR.SYS "COMn:" port n as the door's own
// port numbers (KORVEL_COM<n> when set, else /dev/ttyS<n-1>). A handle of 0
// is port 1, as a port number of 0 is. A remote line given speed 0 runs at
// 38400 bit/s (noted in the log).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/line_setting.h"

namespace korvel {

struct HostUser;

enum class DropFileKind : uint8_t { kNone, kDoor32, kDoorSys };

// The kind the file's name says: DOOR32.SYS or DOOR.SYS, in any case and
// any directory; kNone for any other name.
DropFileKind DropFileKindOf(std::string_view path);

enum class DropFileFault : uint8_t { kNone, kMissing, kUnusable };

struct DropFileCaller {
  DropFileKind Kind = DropFileKind::kNone;
  std::string Path;                  // as the host gave it
  DropFileFault Fault = DropFileFault::kNone;
  std::string Error;                 // why it cannot be used, one sentence
  std::vector<std::string> Notes;    // what the door chose where the file says nothing usable

  // The line.
  int32_t Port = 1;                  // its port number
  int32_t Speed = 0;                 // 0: a local session
  bool NamesLine = false;            // the file names a line (DOOR32.SYS types 1 and 2, DOOR.SYS
                                     // COMn: /dev/ttyS<n-1>), also when a later line is refused
  platform::LineSetting Line;        // that line, the port's unless KORVEL_COM<Port> is set

  // The caller, in the session's terms.
  std::string UserName, UserHandle, BbsName, SysopName, UserCity, HomePhone, DataPhone;
  int32_t UserNumber = 0, SecurityLevel = 0, TimesOn = 0, Uploads = 0, Downloads = 0;
  int32_t SecondsLeft = 0;
  uint8_t Emulation = 0;             // 0 TTY, 1 ANSI, 2 AVATAR
  uint8_t PageLength = 25;
  bool PageLengthGiven = false;      // DOOR.SYS with a page length above 0; else the caller's
                                     // window's height is the page length once his line tells it
  uint8_t NodeNumber = 1;
  bool HasLastCall = false;          // DOOR.SYS: the host's own date of the last call
  std::string LastCallDate, LastCallTime;  // "MM/DD/YY", "HH:MM"

  bool Usable() const { return Fault == DropFileFault::kNone; }
};

// The file's text read as the kind of file it is; `path` names it in the
// messages.
DropFileCaller ParseDropFile(DropFileKind kind, std::string_view path, std::string_view text);
// Reads and parses the drop file (a Linux path, or a DOS one through the
// drive mapping); its kind is its name's.
DropFileCaller ReadDropFile(std::string_view path);

// Fills the session's caller values from the file (the page length
// following the caller's window where the file gives none), and `user`, the record
// the access conditions read: empty but for the level (above 255 it counts
// as 255) and the emulation flags, so that conditions on fields no drop
// file carries evaluate as for EXPORT's non-specific user.
void UseDropFileCaller(const DropFileCaller& caller, HostUser& user);

}  // namespace korvel
