// Activity log, node log merge, the exit report and console-only output.
#include "driver/activity_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "comm/session.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "platform/screen/console.h"
#include "util/text.h"

namespace korvel {

namespace {

// Kept for the exit chain's procedures, which write the log after the
// run's own state is gone.
struct LogFiles {
  bool Started = false;  // the host's log directory is known
  std::string LogDir;
  std::string ProgramName = "KORVEL";
};
LogFiles gLogFiles;

std::string MainLogName() { return gLogFiles.LogDir + gLogFiles.ProgramName + ".LOG"; }

std::string NodeLogName() {
  return gLogFiles.LogDir + gLogFiles.ProgramName + "." + LongToText(Sess().NodeNumber);
}

// Writes all bytes; false on any failure (errno kept).
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Why a file to append to did not open (`err`), in plain words: it was
// there and refused, or it could not be made.
std::string AppendFailure(const std::string& path, int err) {
  struct stat st {};
  return platform::FailureText(::lstat(path.c_str(), &st) == 0 ? "open {} for appending" : "create", path, err);
}

// One line to the log; returns 0 or the DOS error number, and the failure
// in plain words.
int TryWriteLog(std::string_view text, std::string& why) {
  const std::string path = LogFilePath();
  int error = 0;
  int fd = OpenAppend(path, error);
  if (fd < 0) {
    why = AppendFailure(path, errno);
    return error;
  }
  std::string line = Cut(text);
  line += "\r\n";
  bool ok = WriteAll(fd, line);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) return 0;
  why = platform::FailureText("write", path, err);
  return platform::DosErrorFromErrno(err);
}

int TryWriteLog(std::string_view text) {
  std::string why;
  return TryWriteLog(text, why);
}

int TryMergeNodeLog(std::string& why) {
  if (!Sess().ShowNode) return 0;
  int error = 0;
  const std::string mainPath = platform::HostPath(MainLogName());
  int mainFd = OpenAppend(mainPath, error);
  if (mainFd < 0) {
    why = AppendFailure(mainPath, errno);
    return error;
  }
  // Nodes ending at the same moment must not interleave their blocks.
  ::flock(mainFd, LOCK_EX);
  std::string nodePath = platform::HostPath(NodeLogName());
  int nodeFd = ::open(nodePath.c_str(), O_RDONLY | O_CLOEXEC);
  int result = 0;
  if (nodeFd >= 0) {
    std::string content;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(nodeFd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = platform::FailureText("read", nodePath, errno);
        result = platform::DosErrorFromErrno(errno);
        break;
      }
      if (n == 0) break;
      content.append(buf, static_cast<size_t>(n));
    }
    ::close(nodeFd);
    // Copied as lines: a last line without its end gets one.
    if (!content.empty() && content.back() != '\n') content += "\r\n";
    if (result == 0) {
      if (!WriteAll(mainFd, content)) {
        why = platform::FailureText("write", mainPath, errno);
        result = platform::DosErrorFromErrno(errno);
      } else {
        // The node file goes only once its lines are safely in the main log.
        ::unlink(nodePath.c_str());
      }
    }
  }
  if (::close(mainFd) != 0 && result == 0) {
    why = platform::FailureText("write", mainPath, errno);
    result = platform::DosErrorFromErrno(errno);
  }
  return result;
}

// Why the run ended, when it was not the function's own doing: what a
// SysOp needs to tell a normal end from a caller who dropped or was sent
// away. Empty for a normal end.
std::string EndingReason(const platform::ExitState& state) {
  switch (state.stopSignal) {
    case 0: break;
    case SIGTERM: return "stop signal SIGTERM";
    case SIGHUP: return "stop signal SIGHUP";
    case SIGINT: return "stop signal SIGINT";
    default: return "stop signal " + LongToText(state.stopSignal);
  }
  switch (Sess().EndReason) {
    case SessionEnd::kNone: return {};
    case SessionEnd::kCarrierLost: return "carrier lost";
    case SessionEnd::kInactivity: return "keyboard inactivity timeout";
    case SessionEnd::kTimeLimit: return "daily time limit exceeded";
    case SessionEnd::kHungUpByItem: return "hung up by a news item";
  }
  return {};
}

// Exit procedures run while the program is already ending: a failure there
// cannot be reported any further, so they use the Try forms and go on.
void ExitReport() {
  const platform::ExitState& state = platform::CurrentExit();
  if (const std::string reason = EndingReason(state); !reason.empty())
    TryWriteLog(LogStamp() + "Ended: " + reason + ".");
  if (state.Failing()) {
    TryWriteLog("> " + TimeHMS() + "  Exited with error " + LongToText(state.errorCode) + " at " +
                HexWord(state.errorSeg) + ":" + HexWord(state.errorOfs));
  }
  TryWriteLog("% " + TimeHMS() + "  END.");
  std::string why;
  TryMergeNodeLog(why);
}

}  // namespace

int OpenAppend(const std::string& path, int& error, bool* created) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && created) *created = true;
  }
  if (fd < 0) error = platform::DosErrorFromErrno(errno);
  return fd;
}

bool WriteAllTo(int fd, std::string_view bytes) { return WriteAll(fd, bytes); }

void SetLogFiles(std::string_view logDir, std::string_view programName) {
  gLogFiles.Started = true;
  gLogFiles.LogDir = std::string(logDir);
  gLogFiles.ProgramName = std::string(programName);
}

bool LogStarted() { return gLogFiles.Started; }

std::string LogFilePath() { return platform::HostPath(Sess().ShowNode ? NodeLogName() : MainLogName()); }

std::string TryLogLine(std::string_view text) {
  std::string why;
  TryWriteLog(text, why);
  return why;
}

void WriteLog(std::string_view text) {
  std::string why;
  int error = TryWriteLog(text, why);
  if (error != 0) platform::RunErrorAt(error, why);
}

std::string LogStamp() { return "# " + TimeHMS() + "  "; }

void LogEvent(std::string_view message) { WriteLog(LogStamp() + std::string(message)); }

void MergeNodeLog() {
  std::string why;
  int error = TryMergeNodeLog(why);
  if (error != 0) platform::RunErrorAt(error, why);
}

void InstallExitReport() { platform::PushExitProc(&ExitReport); }

void LocalPipeLine(std::string_view text, int newlines) {
  std::string_view rest = text;
  for (size_t bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
    if (bar > 0) platform::ConsoleWrite(rest.substr(0, bar));
    std::string_view code = rest.substr(bar + 1, 2);
    int32_t number = TextToLong(code);
    uint8_t attr = platform::ConsoleAttr();
    if (number < 16) {
      attr = static_cast<uint8_t>((attr & 0x70) | (number & 0x0F));
    } else {
      attr = static_cast<uint8_t>((attr & 0x8F) | ((number % 8) << 4));
    }
    platform::ConsoleSetAttr(attr);
    rest.remove_prefix(bar + 1 + code.size());
  }
  std::string tail(rest);
  if (newlines > 0) {
    tail.append(static_cast<size_t>(newlines), '\n');
    tail += '\r';
  }
  if (!tail.empty()) platform::ConsoleWrite(tail);
}

void ConsoleLine(std::string_view text, int newlines) {
  std::string line(text);
  for (int i = 0; i < newlines; ++i) line += "\r\n";
  platform::ConsoleWrite(line);
}

}  // namespace korvel
