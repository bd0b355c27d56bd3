#include "driver/failure_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/activity_log.h"
#include "platform/os/dos_path.h"
#include "platform/os/failure_text.h"
#include "platform/screen/console.h"
#include "platform/screen/text_screen.h"
#include "util/text.h"

namespace korvel {

namespace {

// Kept for the exit chain, which makes the report after the run's own
// state is gone.
struct FailureReport {
  std::string CaptureFile;  // as named, in the current directory
  int Reserve = -1;         // a descriptor kept free for the report
  bool Made = false;        // a run is reported once
};
FailureReport gFailureReport;

// What the classic failure numbers mean, for a failure that said nothing
// more (a fault of the program itself, mostly).
const char* Meaning(int code) {
  switch (code) {
    case platform::rte::kFileNotFound: return "file not found";
    case platform::rte::kPathNotFound: return "path not found";
    case platform::rte::kTooManyFiles: return "too many open files";
    case platform::rte::kAccessDenied: return "file access denied";
    case platform::rte::kInvalidHandle: return "invalid file handle";
    case platform::rte::kDiskRead: return "disk read error";
    case platform::rte::kDiskWrite: return "disk write error";
    case platform::rte::kFileNotAssigned: return "file not assigned";
    case platform::rte::kFileNotOpen: return "file not open";
    case platform::rte::kNotOpenForInput: return "file not open for input";
    case platform::rte::kNotOpenForOutput: return "file not open for output";
    case platform::rte::kDivisionByZero: return "division by zero";
    case platform::rte::kRangeCheck: return "range check error";
    case platform::rte::kHeapOverflow: return "out of memory";
    case platform::rte::kGeneralProtection: return "a memory fault";
    default: return "a failure of the program";
  }
}

// A line of the report ends with a full stop, once.
std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

std::string TrimFullStop(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

const char* const kCaptureHead =
    "This file contains a screen capture at the time of a runtime error.  If you are\r\n"
    "unable to determine the cause of the error, please send this file to the author\r\n"
    "(see documentation section titled CONTACTING THE AUTHOR for more information).\r\n"
    "\r\n"
    "\"\xB2\" indicates where the cursor was at the time of the error.\r\n";

// Appends the ending's block to the capture file (made with its head when
// missing); 0 or the system's reason why it could not.
int WriteCapture(const platform::ExitState& state, const std::string& plain) {
  if (gFailureReport.CaptureFile.empty()) return ENOENT;
  int error = 0;
  bool created = false;
  const int fd = OpenAppend(platform::HostPath(gFailureReport.CaptureFile), error, &created);
  if (fd < 0) return errno;
  std::string text = created ? kCaptureHead : "";
  text += FailureBlock(state, plain);
  const bool written = WriteAllTo(fd, text);
  const int err = errno;
  if (::close(fd) != 0 && written) return errno;
  return written ? 0 : err;
}

// Where the report went when the log could not take it.
std::string WhereNote(bool logStarted, const std::string& plain, const std::string& logFailure, int captureError) {
  const std::string capture = platform::AbsolutePath(platform::HostPath(gFailureReport.CaptureFile));
  if (!logStarted) {
    if (captureError == 0) return {};
    return "; " + capture + " cannot take this report either (" + platform::SystemReason(captureError) + ")";
  }
  if (logFailure.empty()) return {};
  if (captureError != 0)
    return "; neither the log " + LogFilePath() + " nor " + capture + " (" + platform::SystemReason(captureError) +
           ") could take this report";
  // The failure may be the log's own: then it is said already.
  if (logFailure == plain) return "; this report went to " + capture + " instead";
  return "; the log cannot take it either (" + logFailure + "): it went to " + capture + " instead";
}

void MakeReport() {
  if (gFailureReport.Made) return;
  gFailureReport.Made = true;
  if (gFailureReport.Reserve >= 0) {
    ::close(gFailureReport.Reserve);
    gFailureReport.Reserve = -1;
  }
  const platform::ExitState& state = platform::CurrentExit();
  const std::string plain = PlainFailureLine(state);
  if (plain.empty()) return;
  // The screen is captured before the console shows the line.
  const int captureError = WriteCapture(state, plain);
  const bool logStarted = LogStarted();
  const std::string logFailure = logStarted ? TryLogLine(LogStamp() + Sentence(plain)) : std::string();
  const std::string where = WhereNote(logStarted, plain, logFailure, captureError);
  platform::ConsoleNotice("* " + Sentence(where.empty() ? plain : TrimFullStop(plain) + where) + "\r\n");
}

}  // namespace

std::string PlainFailureLine(const platform::ExitState& state) {
  if (state.Explained()) return state.why;
  if (!state.Failing()) return {};
  return "Runtime error " + LongToText(state.errorCode) + " (" + Meaning(state.errorCode) + ") at " +
         HexWord(state.errorSeg) + ":" + HexWord(state.errorOfs);
}

std::string FailureBlock(const platform::ExitState& state, std::string_view plainLine) {
  std::string text = "\r\n**> ";
  if (state.Failing())
    text += "Runtime error #" + LongToText(state.errorCode) + ", @ location " + HexWord(state.errorSeg) + ":" +
            HexWord(state.errorOfs);
  else
    text += "Ended with exit code " + LongToText(state.exitCode);
  text += "\r\n";
  if (!plainLine.empty()) text += Sentence(std::string(plainLine)) + "\r\n";
  text += std::string(30, '-') + "*)> Screen Image <(*" + std::string(30, '-') + "\r\n";
  const platform::TextScreen& screen = platform::Screen();
  for (int row = 1; row <= platform::TextScreen::kRows; ++row) {
    std::string line(platform::TextScreen::kCols, ' ');
    for (int col = 1; col <= platform::TextScreen::kCols; ++col) {
      line[col - 1] = static_cast<char>(screen.At(col, row).ch);
    }
    if (row == screen.CursorRow() && screen.CursorCol() >= 1 && screen.CursorCol() <= platform::TextScreen::kCols) {
      line[screen.CursorCol() - 1] = '\xB2';
    }
    text += TrimRight(line) + "\r\n";
  }
  text += std::string(28, '-') + "*)> End Screen Image <(*" + std::string(28, '-') + "\r\n";
  return text;
}

void InstallFailureReport(std::string_view captureFile) {
  gFailureReport.CaptureFile = std::string(captureFile);
  gFailureReport.Reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  platform::PushExitProc(&MakeReport);
}

void SetErrorCapture(std::string_view fileName) {
  if (fileName.empty()) return;
  gFailureReport.CaptureFile = std::string(fileName);
  // Pushed after the exit report, so it runs first: the screen is captured
  // before anything else touches it, and the plain line is in the log
  // before the exit report's lines. The report pushed at the banner then
  // finds it made.
  platform::PushExitProc(&MakeReport);
}

}  // namespace korvel
