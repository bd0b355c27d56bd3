/*
 * Prints converter text through stdio and takes one-key answers with read() straight from standard
 * input. AskYesNoKey loops over ReadOneByte, which flushes the prompt and puts a terminal into
 * single-byte mode for just that one read. ReportFailure, hooked into the exit chain, writes to
 * stderr only when the exit state is failing.
 */
#include "convert/converter_console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/os/exit_chain.h"
#include "util/text.h"

namespace korvel::convert {

void Out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void OutLine(std::string_view text) {
  Out(text);
  Out("\r\n");
}

namespace {

// Reads one byte; on a terminal without waiting for the line end.
int ReadOneByte() {
  std::fflush(stdout);
  unsigned char byte = 0;
  if (isatty(STDIN_FILENO)) {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios raw = saved;
      // Without ICANON a byte arrives before Enter, and without ECHO the key stays unseen, so the
      // converters print Yes or No themselves.
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      ssize_t n = read(STDIN_FILENO, &byte, 1);
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      return n == 1 ? byte : -1;
    }
  }
  ssize_t n = read(STDIN_FILENO, &byte, 1);
  return n == 1 ? byte : -1;
}

void ReportFailure() {
  const platform::ExitState& state = platform::CurrentExit();
  if (!state.Failing()) return;
  std::string line = "Runtime error " + LongToText(state.errorCode) + " at " +
                     HexWord(state.errorSeg) + ":" + HexWord(state.errorOfs) + ".";
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

char AskYesNoKey() {
  for (;;) {
    int byte = ReadOneByte();
    // The end of input must leave the loop, or it would spin; the converters take this '\r' as No.
    if (byte < 0) return '\r';
    char key = UpperChar(static_cast<char>(byte));
    // A line-buffered source delivers LF for Enter.
    if (key == '\n') key = '\r';
    if (key == 'Y' || key == 'N' || key == '\r') return key;
  }
}

void InstallErrorReport() {
  platform::PushExitProc(ReportFailure);
  platform::InstallFatalSignalHandlers();
}

}  // namespace korvel::convert
