// The caller's line of port n as the SysOp names it in KORVEL_COM<n>: a
// device path (/dev/ttyS0) or "fd:N" for a descriptor the host hands over,
// followed by option words, each after a comma:
//   telnet - the line is a telnet connection
//   cp437  - the caller's terminal shows the PC character set (the default)
//   utf8   - the caller's terminal speaks UTF-8: the door's text is
//            translated on the way out and the caller's typing on the way in
//   auto   - an ANSI caller's terminal is asked at open which of the two
// Without the variable, port n is its default line: the one a drop file
// named for it (SetDefaultLine), with the words of KORVEL_LINE_OPTIONS,
// else /dev/ttyS<n-1>.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::platform {

enum class Charset : uint8_t { kCp437, kUtf8, kAuto };

struct LineSetting {
  std::string name;   // how the SysOp wrote it, for messages: "KORVEL_COM1=fd:0,telnet"
  std::string line;   // the device path or "fd:N"
  int fd = -1;        // N of "fd:N"; -1 for a device path
  bool telnet = false;
  Charset charset = Charset::kCp437;
  std::string error;  // why the setting cannot be used; empty when it can
};

// The setting of port n (1 = COM1) from the environment, else its default.
LineSetting LineSettingOf(int port);
// The line port n has while KORVEL_COM<n> is not set: the one the host's
// drop file names (a descriptor it hands over). Output meant for the SysOp
// keeps off it as off a line the environment names.
void SetDefaultLine(int port, LineSetting setting);
// A setting from its variable's name and value.
LineSetting ParseLineSetting(std::string_view variable, std::string_view value);
// A drop file's line with the option words of KORVEL_LINE_OPTIONS added
// (`options`, as they follow the line in KORVEL_COM<n>: "utf8",
// "telnet,auto"): the host names the line anew for every call, the SysOp
// says once how his callers' terminals are. An unknown word is the
// setting's error.
LineSetting WithLineOptions(LineSetting line, std::string_view options);

// Whether the open descriptor is the same file as a line named by one of
// the KORVEL_COM<n> variables or by a drop file: a terminal by its device,
// anything else (a socket, a pipe) by its inode. Output meant for the SysOp
// must not go there.
bool IsNamedCallerLine(int fd);

}  // namespace korvel::platform
