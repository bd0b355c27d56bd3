// Programs started for the caller: the command line with the caller's
// values, and the run itself with the session quiet around it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// What the program that uses this side tells it (the driver, from its own
// state and the configuration record), handed to every run of a program.
struct ExternalProgramSettings {
  std::string ProgramName = "KORVEL", Version = "3.01";
  uint8_t MemorySwapping = 0;  // 0 none, 1 disk, 2 EMS (none here: the disk is tried)
  // The transfer protocols: their directory and command lines; a protocol
  // whose command is empty is not offered.
  std::string ProtocolPath;
  std::string ZmodemCommand, YmodemCommand, XmodemCommand;
  std::string OtherProtocol1Command, OtherProtocol1Name, OtherProtocol2Command, OtherProtocol2Name;
  bool UpdateDownloadCount = false;
  std::string HostDataDir;  // where the host keeps FBASES.DAT, for the count
  // One event of the activity log (the text after the time stamp).
  void (*Log)(std::string_view message) = nullptr;
  // Text with pipe codes for the local console only, then line ends.
  void (*LocalLine)(std::string_view text, int newlines) = nullptr;
};

// Replaces %B %P %F %T %N %G %R (in that order, every occurrence) by the
// caller's values; `file` is the value of %F. At most 255 characters.
std::string ExpandMacros(std::string_view commandLine, std::string_view file);

struct ProgramRun {
  // Through the command interpreter: COMSPEC -c line when COMSPEC is set,
  // else /bin/sh -c line. Otherwise the program is the first word and the
  // other words its arguments, split at blanks and nothing else.
  bool ThroughInterpreter = false;
  // A full-screen program (an editor): a remote caller's runs on a
  // terminal of its own.
  bool OnTerminal = false;
  std::string WorkDir;  // Linux directory it runs in (empty: the door's)
};

// Runs a command line for the caller: the timer stopped, the status line
// and the caller's input suspended, "is online..." on the console. 0 when
// the program ran (its own exit code is not looked at), else the DOS error
// of the program call (2 not found, 5 access denied, 8 not enough memory).
// A caller who hangs up meanwhile ends the program, and then the door as
// on any carrier loss.
uint8_t RunProgram(const ExternalProgramSettings& settings, std::string_view commandLine, bool throughInterpreter);

// The program a command line starts without the interpreter, found as
// RunProgram finds it: 0 and its Linux path, or the DOS error (2 not there,
// 5 there but not one the door may run). `word` is the command's first word.
int FindCommandProgram(std::string_view commandLine, std::string& word, std::string& path);
uint8_t RunProgram(const ExternalProgramSettings& settings, std::string_view commandLine, const ProgramRun& how);

}  // namespace korvel
