/*
 * Fills in a command line's macros, finds the program it names and runs it with the caller's
 * session suspended. RunProgram stops the timer, hides the status row and clears the console
 * before the run, and undoes the first two afterwards whether or not the program started. The
 * child itself is run by RunWithCallerLine, whose outcome supplies the DOS error and tells whether
 * the caller hung up. A hang-up is acted on last, after the session's state has been put back.
 */
#include "host/external_programs.h"

#include <malloc.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comm/program_line.h"
#include "comm/session.h"
#include "host/memory_swap.h"
#include "platform/line/child_program.h"
#include "platform/screen/text_screen.h"
#include "util/text.h"

namespace korvel {

namespace {

// The callback is optional; without one the text is dropped.
void LocalLine(const ExternalProgramSettings& settings, std::string_view text, int newlines) {
  if (settings.LocalLine != nullptr) settings.LocalLine(text, newlines);
}

void Log(const ExternalProgramSettings& settings, std::string_view message) {
  if (settings.Log != nullptr) settings.Log(message);
}

// The program and its arguments for a command line.
std::vector<std::string> ProgramWords(std::string_view commandLine, bool throughInterpreter) {
  if (!throughInterpreter) return platform::SplitAtBlanks(commandLine);
  // A COMSPEC that is set but empty counts as unset.
  const char* comspec = std::getenv("COMSPEC");
  std::string interpreter = comspec != nullptr && *comspec != '\0' ? comspec : "/bin/sh";
  // The whole line is one argument after -c, so the splitting and quoting are left to the
  // interpreter.
  return {interpreter, "-c", std::string(commandLine)};
}

}  // namespace

std::string ExpandMacros(std::string_view commandLine, std::string_view file) {
  const Session& s = Sess();
  // Each replacement works on the result of the one before, so the order of these lines affects
  // the outcome when an inserted value itself contains a macro.
  std::string out(commandLine);
  out = ReplaceAll(out, "%B", LongToText(s.ConnectSpeed));
  out = ReplaceAll(out, "%P", LongToText(s.ComPort));
  out = ReplaceAll(out, "%F", file);
  // Whole minutes, rounded down: 150 seconds left gives 2.
  out = ReplaceAll(out, "%T", LongToText(s.Caller.SecondsLeft / 60));
  out = ReplaceAll(out, "%N", LongToText(s.NodeNumber));
  out = ReplaceAll(out, "%G", LongToText(s.Emulation));
  out = ReplaceAll(out, "%R", LongToText(s.Caller.UserNumber));
  return Cut(out);
}

int FindCommandProgram(std::string_view commandLine, std::string& word, std::string& path) {
  const std::vector<std::string> words = platform::SplitAtBlanks(commandLine);
  // A blank command line gives an empty word, which goes to FindProgram like any other.
  word = words.empty() ? std::string() : words.front();
  return platform::FindProgram(word, path);
}

uint8_t RunProgram(const ExternalProgramSettings& settings, std::string_view commandLine, bool throughInterpreter) {
  // The other fields keep their defaults: no terminal of its own and no working directory named.
  ProgramRun how;
  how.ThroughInterpreter = throughInterpreter;
  return RunProgram(settings, commandLine, how);
}

uint8_t RunProgram(const ExternalProgramSettings& settings, std::string_view commandLine, const ProgramRun& how) {
  Session& s = Sess();
  SetTimerRunning(false);
  // The row is kept here because 0 stands in the session during the run; it must be put back on
  // success and failure alike.
  const uint8_t statusRow = s.Status.StatusRow;
  s.Status.StatusRow = 0;
  PurgeInput();
  platform::TextScreen& screen = platform::Screen();
  // The window is widened to the full screen first, as ClearWindow works on the current window.
  screen.SetWindow(1, 1, platform::TextScreen::kCols, platform::TextScreen::kRows);
  screen.ClearWindow();
  // The two parts are padded to 60 and 20 columns, together one row of 80.
  LocalLine(settings, "|17|11" + PadRight(" " + s.Caller.UserHandle + " (" + s.Caller.UserName + ") is online...", 60) +
                PadLeft(settings.ProgramName + " v" + settings.Version + " ", 20) + "|16",
            1);

  std::vector<std::string> words = ProgramWords(commandLine, how.ThroughInterpreter);
  std::string program;
  // With no words there is no words[0] to read, so an empty name is looked up instead; words[0] is
  // replaced further down only when the lookup succeeded.
  int error = platform::FindProgram(words.empty() ? std::string_view() : std::string_view(words[0]), program);
  platform::ChildOutcome outcome;
  if (error == 0) {
    words[0] = program;
    // The child has an address space of its own: swapping means a swap
    // file reserved for the run and free heap handed back (memory_swap.h).
    SwapFile swap;
    // The node number keeps the swap files of different nodes apart, as in "NEWS_2.SWP" for node
    // 2. If Prepare fails, the program still runs, just without swapping.
    const bool swapped = settings.MemorySwapping != 0 && swap.Prepare("NEWS_" + LongToText(s.NodeNumber) + ".SWP");
    if (swapped) {
      LocalLine(settings, "|03Swapping " + GroupThousands(std::to_string(swap.Bytes())) + " bytes out of memory...", 1);
      malloc_trim(0);
    }
    platform::ChildRequest request;
    request.argv = std::move(words);
    request.workDir = how.WorkDir;
    outcome = RunWithCallerLine(std::move(request), how.OnTerminal);
    error = outcome.dosError;
    if (swapped) swap.Release();
  }

  SetTimerRunning(true);
  // After a failure the screen is left as it is.
  if (error == 0) screen.ClearWindow();
  s.Status.StatusRow = statusRow;
  // Keys that arrived during the run are dropped, so that they do not answer the next prompt.
  PurgeInput();
  if (outcome.hungUp) {
    Log(settings, "Carrier lost while \"" + std::string(commandLine) + "\" ran.");
    // Comes after the timer and status row are restored and the event is logged, since handling
    // the lost carrier ends the door.
    CallerHungUp();
  }
  return static_cast<uint8_t>(error);
}

}  // namespace korvel
