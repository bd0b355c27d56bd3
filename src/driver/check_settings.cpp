// CHECK's look at the settings of the environment.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/drop_file_mode.h"
#include "driver/installation_check.h"
#include "driver/program_state.h"
#include "platform/os/failure_text.h"
#include "platform/os/line_setting.h"
#include "util/text.h"

extern char** environ;

namespace korvel {

namespace {

// The variables of the environment whose name begins with `prefix`, with
// what follows the prefix in their names.
// In the order of their names.
template <typename Each>
void ForEachVariable(std::string_view prefix, Each each) {
  // Views into the environment's own strings, not copies: the callback must not change the
  // environment while the walk goes on, and has to copy what it keeps.
  std::vector<std::string_view> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::string_view(*e).starts_with(prefix)) entries.emplace_back(*e);
  std::sort(entries.begin(), entries.end());
  for (const std::string_view entry : entries) {
    // The first equals sign ends the name, so a value may hold more of them. With the prefix
    // KORVEL_COM, "KORVEL_COM2=/dev/ttyS1" has it at 11: the name is KORVEL_COM2, the part after
    // the prefix "2", the value "/dev/ttyS1".
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    each(entry.substr(0, equals), entry.substr(prefix.size(), equals - prefix.size()), entry.substr(equals + 1));
  }
}

// Goes from existence to kind to permission and stops at the first failure, so a device adds one
// line to the report and one to its counts.
void CheckDevice(CheckReport& report, const std::string& what, const platform::LineSetting& line) {
  struct stat st {};
  if (::stat(line.line.c_str(), &st) != 0) {
    // Kept at once, since the calls that build the message may change errno.
    const int err = errno;
    report.Fail(what, platform::FailureText("find", line.line, err),
                "name the caller's serial port (ls /dev/ttyS* /dev/ttyUSB*)");
    return;
  }
  if (!S_ISCHR(st.st_mode)) {
    report.Fail(what, line.line + " is not a terminal device", "name the caller's serial port (/dev/ttyS0)");
    return;
  }
  // Asks for the right without opening the device, so the check does not disturb a line in use.
  // Reading and writing are asked for together: one of them alone is refused.
  if (const int err = AccessFor(line.line, R_OK | W_OK); err != 0) {
    report.Fail(what, platform::FailureText("open {} for reading and writing", line.line, err),
                "add " + platform::RunningUser() + " to the device's group (usually dialout)");
    return;
  }
  report.Ok(what, line.line + ", a terminal device " + platform::RunningUser() + " may open");
}

// What a run may hold open at once: the standard three, the caller's line,
// the descriptor kept for the failure report, the news files and PACK's
// new ones, the log, a program run for the caller with its relay and its
// watch, and the console's terminal; PACK alone needs 9.
constexpr rlim_t kOpenFilesNeeded = 16;

}  // namespace

void CheckOpenFiles(CheckReport& report) {
  rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    report.Ok("open files", "no limit");
    return;
  }
  const std::string found = "at most " + std::to_string(limit.rlim_cur) + " at once (ulimit -n)";
  // The soft limit is compared, the one the system enforces on this process; 15 fails and 16
  // passes.
  if (limit.rlim_cur < kOpenFilesNeeded)
    report.Fail("open files", found + ", and a run may need " + std::to_string(kOpenFilesNeeded),
                "raise it: ulimit -n 1024 where the door is started, LimitNOFILE=1024 in its systemd unit");
  else
    report.Ok("open files", found);
}

// Returns whether the built-in host was asked for, which is also true for a value that names no
// host; the caller cannot take it for a passed check.
bool CheckHostSetting(CheckReport& report) {
  // The rules start-up goes by, on a state of their own.
  ProgramState scratch;
  const bool builtIn = BuiltInHostAsked(scratch);
  // Skipped once the host name was refused; otherwise it reads KORVEL_SYSOP_LEVEL and may leave an
  // error of its own in scratch, which the test below picks up.
  if (builtIn && scratch.HostError.empty()) TakeBuiltInHost(scratch);
  const char* host = std::getenv("KORVEL_HOST");
  if (!scratch.HostError.empty()) {
    std::string why = scratch.HostError;
    // Fail puts "; " and the remedy after the reason, so the full stop of the start-up message
    // would stand in mid-sentence.
    if (!why.empty() && why.back() == '.') why.pop_back();
    report.Fail("host setting", why,
                why.starts_with("KORVEL_HOST") ? "set KORVEL_HOST to renegade or dropfile, or leave it out"
                                               : "set KORVEL_SYSOP_LEVEL to a number from 0 to 65535, or leave it out");
  } else if (builtIn) {
    // The host pointer is not null here: BuiltInHostAsked returns true only for a value that is
    // set and not empty.
    report.Ok("host setting", "KORVEL_HOST=" + std::string(host) +
                                  ": no Renegade files; callers come in drop files; the SysOp's level is " +
                                  std::to_string(scratch.SysopSecurity) +
                                  (std::getenv("KORVEL_SYSOP_LEVEL") != nullptr ? " (KORVEL_SYSOP_LEVEL)" : ""));
  } else {
    report.Ok("host setting", host != nullptr && *host != '\0' ? "KORVEL_HOST=" + std::string(host) + ": Renegade files"
                                                               : "Renegade files (KORVEL_HOST not set)");
  }
  return builtIn;
}

void CheckDriveSettings(CheckReport& report) {
  ForEachVariable("KORVEL_DRIVE_", [&](std::string_view name, std::string_view drive, std::string_view dir) {
    const std::string what(name);
    // The cast keeps std::isalpha defined for bytes above 127, which a plain char may hold as
    // negative numbers. KORVEL_DRIVE_ and KORVEL_DRIVE_CD both end here.
    if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0]))) {
      report.Fail(what, "names no drive", "name a drive by its letter: KORVEL_DRIVE_C");
      return;
    }
    struct stat st {};
    const std::string path(dir);
    const std::string remedy = "set it to the Linux directory of drive " + std::string(drive) + ":";
    if (::stat(path.c_str(), &st) != 0) {
      report.Fail(what, platform::FailureText("find", path, errno), remedy);
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      report.Fail(what, path + " is not a directory", remedy);
      return;
    }
    report.Ok(what, "drive " + std::string(drive) + ": is " + path);
  });
}

void CheckLineSettings(CheckReport& report) {
  ForEachVariable("KORVEL_COM", [&](std::string_view name, std::string_view port, std::string_view value) {
    const std::string what(name);
    if (port.empty() || !AllDigits(std::string(port))) return;  // not a port's setting
    const platform::LineSetting line = platform::ParseLineSetting(name, value);
    if (!line.error.empty()) {
      report.Fail(what, line.error,
                  "write a device (/dev/ttyS0) or fd:N, then ,telnet and ,cp437, ,utf8 or ,auto");
      return;
    }
    // Reported as found without a look at the descriptor: CHECK may run without the host that
    // would have opened it.
    if (line.fd >= 0) {
      report.Ok(what, line.line + ", a descriptor the host hands over (only a run with a caller has it)");
      return;
    }
    CheckDevice(report, what, line);
  });
  // The words a drop file's line takes, read as start-up adds them to it.
  const char* options = std::getenv("KORVEL_LINE_OPTIONS");
  if (options == nullptr || *options == '\0') return;
  // The words are tried on an empty line, since no drop file is read here to name a real one.
  const platform::LineSetting line = platform::WithLineOptions(platform::LineSetting{}, options);
  if (!line.error.empty())
    report.Fail("KORVEL_LINE_OPTIONS", line.error, "write option words after commas: telnet and cp437, utf8 or auto");
  else
    report.Ok("KORVEL_LINE_OPTIONS", "the option words of the line a drop file names");
}

}  // namespace korvel
