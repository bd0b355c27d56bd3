// The console. Stream mode writes what comes as it comes; screen mode keeps
// the terminal a picture of the model. Text for a terminal is always UTF-8 with
// the PC glyphs; text for a file or pipe is plain: bytes below 128 as they
// are, the upper half as UTF-8 when the locale (LC_ALL, LC_CTYPE, LANG, first
// one set) says UTF-8 and as the raw CP437 bytes otherwise.
#include "platform/screen/console.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/keyboard.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bytes/cp437.h"
#include "platform/os/clock.h"
#include "platform/os/exit_chain.h"
#include "platform/os/line_setting.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/terminal_renderer.h"
#include "platform/screen/text_screen.h"

namespace korvel::platform {

namespace {

constexpr size_t kFlushAt = 8 * 1024;  // pending output written at this size
constexpr int kPaintEveryMs = 100;     // long output without a wait still shows

enum class Mode : uint8_t { kStream, kScreen, kHeadless };

struct ConsoleState {
  bool ready = false;
  Mode mode = Mode::kStream;
  int outFd = STDOUT_FILENO;   // stream mode: where text goes, -1 nowhere
  bool outTerminal = false;    // stream mode: that is a terminal
  bool plainUtf8 = false;      // stream mode to a file: upper half as UTF-8
  int streamAttr = -1;         // colour last sent in stream mode, -1 = none
  std::string pending;

  int screenFd = -1;           // terminal of screen mode
  bool ownScreenFd = false;    // opened here (/dev/tty), closed at restore
  int64_t lastPaint = 0;
  TerminalRenderer renderer;

  int keyFd = -1;              // console keys, -1 = none
  bool decodeKeys = false;     // keys come from a terminal: sequences decoded
  KeyDecoder decoder;
  std::string rawKeys;         // keys piped in, taken byte for byte

  int rawFd = -1;              // terminal whose settings were changed
  termios savedTermios{};
};

ConsoleState gConsole;

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    for (char& c : v) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return v.find("UTF-8") != std::string::npos || v.find("UTF8") != std::string::npos;
  }
  return false;
}

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n > 0) {
      data += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      int rc;
      do {
        SignalSafeWait safe;
        rc = poll(&p, 1, 1000);  // a signal is no answer
      } while (rc < 0 && errno == EINTR);
      if (rc > 0 && (p.revents & POLLOUT) != 0) continue;
    }
    return;  // the console is gone; the program goes on without it
  }
}

int OutputFd() { return gConsole.mode == Mode::kScreen ? gConsole.screenFd : gConsole.outFd; }

void FlushPending() {
  if (gConsole.pending.empty()) return;
  if (gConsole.mode != Mode::kHeadless && OutputFd() >= 0)
    WriteAll(OutputFd(), gConsole.pending.data(), gConsole.pending.size());
  gConsole.pending.clear();
}

// Where console text goes while it is a stream: standard output, unless
// that is the caller's line (a door that inetd, systemd or socat starts
// has the connection as its standard input and output), then standard
// error, unless that is the line too; else nowhere (-1).
int StreamFd() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st{};
    if (fstat(fd, &st) == 0 && !IsNamedCallerLine(fd)) return fd;
  }
  return -1;
}

void ExitProc() {
  ConsoleRefresh();
  ConsoleRestore();
  if (gConsole.outTerminal && gConsole.streamAttr >= 0 && gConsole.streamAttr != 7) gConsole.pending += "\x1b[0m";
  gConsole.streamAttr = -1;
  FlushPending();
}

void FlushAtExit() { FlushPending(); }

void Init() {
  if (gConsole.ready) return;
  gConsole.ready = true;
  gConsole.outFd = StreamFd();
  gConsole.outTerminal = gConsole.outFd >= 0 && isatty(gConsole.outFd) == 1;
  gConsole.plainUtf8 = LocaleIsUtf8();
  gConsole.pending.reserve(2 * kFlushAt);
  PushExitProc(ExitProc);
  std::atexit(FlushAtExit);
}

void StreamOut(std::string_view bytes, uint8_t attr) {
  for (unsigned char b : bytes) {
    if (b == '\r' || b == '\n' || b == '\b' || b == 7) {
      gConsole.pending.push_back(static_cast<char>(b));
      continue;
    }
    if (gConsole.outTerminal) {
      if (gConsole.streamAttr != attr) {
        TerminalRenderer::AppendSgr(attr, gConsole.pending);
        gConsole.streamAttr = attr;
      }
      AppendUtf8(gConsole.pending, Cp437ToUnicode(b));
    } else if (b >= 128 && gConsole.plainUtf8) {
      AppendUtf8(gConsole.pending, Cp437ToUnicode(b));
    } else {
      gConsole.pending.push_back(static_cast<char>(b));
    }
  }
}

void TerminalSize(int fd, int& rows, int& cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = TextScreen::kRows;
    cols = TextScreen::kCols;
  }
}

void Paint() {
  int rows = 0, cols = 0;
  TerminalSize(gConsole.screenFd, rows, cols);
  gConsole.renderer.Paint(Screen(), rows, cols, gConsole.pending);
  int bells = Screen().TakeBells();
  if (bells > 3) bells = 3;
  gConsole.pending.append(static_cast<size_t>(bells), '\a');
  gConsole.lastPaint = MonotonicMillis();
  FlushPending();
}

// Byte-at-a-time input without echo or line editing; Ctrl-C is a key.
bool MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  gConsole.savedTermios = t;
  gConsole.rawFd = fd;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  return true;
}

void StartScreen(int outFd, int inFd, bool own) {
  FlushPending();
  gConsole.screenFd = outFd;
  gConsole.ownScreenFd = own;
  gConsole.keyFd = inFd;
  gConsole.decodeKeys = true;
  MakeRaw(inFd);
  gConsole.mode = Mode::kScreen;
  gConsole.renderer.Invalidate();
  Paint();
}

// Reads what the key source holds now; `waitMs` > 0 waits that long for it.
void ReadKeyBytes(int waitMs) {
  if (gConsole.keyFd < 0) return;
  pollfd p{gConsole.keyFd, POLLIN, 0};
  int rc;
  {
    SignalSafeWait safe;
    rc = poll(&p, 1, waitMs);
  }
  if (rc <= 0) return;
  char buf[256];
  ssize_t n = read(gConsole.keyFd, buf, sizeof buf);
  if (n > 0) {
    if (gConsole.decodeKeys) {
      gConsole.decoder.Feed(std::string_view(buf, static_cast<size_t>(n)), MonotonicMillis());
    } else {
      gConsole.rawKeys.append(buf, static_cast<size_t>(n));
    }
    return;
  }
  bool gone = false;
  if (n == 0) {
    // A terminal in raw mode reads 0 bytes when nothing is there; only a
    // hang-up ends it. Anything else at 0 is the end of the keys.
    gone = !gConsole.decodeKeys || (p.revents & (POLLHUP | POLLERR)) != 0;
  } else {
    gone = errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK;
  }
  if (gone) gConsole.keyFd = -1;
}

// The terminal a remote session is shown on, opened for painting and keys:
// the one KORVEL_CONSOLE names, or the terminal of standard output when the
// door was started there; -1 for none. Never the caller's line, and never a
// terminal that another door shows its session on already (it holds the
// terminal's lock), so that only one changes the terminal's modes and puts
// them back.
int RemoteConsoleTerminal() {
  std::string path;
  if (const char* named = std::getenv("KORVEL_CONSOLE"); named != nullptr && *named != '\0') {
    path = named;
  } else if (gConsole.outFd == STDOUT_FILENO && gConsole.outTerminal) {
    if (const char* name = ttyname(STDOUT_FILENO); name != nullptr) path = name;
  }
  if (path.empty()) return -1;
  // Not blocking: a serial terminal without carrier must not hold the door.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (isatty(fd) != 1 || IsNamedCallerLine(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void ConsoleWrite(std::string_view bytes) {
  const ColourRun run{static_cast<uint32_t>(bytes.size()), Screen().Attr()};
  ConsoleWriteRuns(bytes, &run, 1);
}

void ConsoleWriteRuns(std::string_view bytes, const ColourRun* runs, size_t count, bool mayRing) {
  Init();
  if (bytes.empty() || gConsole.mode == Mode::kHeadless) return;
  TextScreen& screen = Screen();
  screen.WriteRuns(bytes, runs, count, mayRing);
  switch (gConsole.mode) {
    case Mode::kStream: {
      size_t at = 0;
      for (size_t i = 0; i < count; ++i) {
        StreamOut(bytes.substr(at, runs[i].length), runs[i].attr);
        at += runs[i].length;
      }
      if (gConsole.pending.size() >= kFlushAt) FlushPending();
      break;
    }
    case Mode::kScreen:
      if (CoarseMillis() - gConsole.lastPaint >= kPaintEveryMs) Paint();
      break;
    case Mode::kHeadless:
      break;
  }
}

bool ConsoleShown() { return gConsole.mode != Mode::kHeadless; }

void ConsoleNotice(std::string_view line) {
  ConsoleWrite(line);
  FlushPending();
  const bool lineOnStandardIo = IsNamedCallerLine(STDIN_FILENO) || IsNamedCallerLine(STDOUT_FILENO);
  const bool shownThere = gConsole.mode == Mode::kStream && gConsole.outFd == STDERR_FILENO;
  if (!lineOnStandardIo || shownThere || IsNamedCallerLine(STDERR_FILENO)) return;
  struct stat st{};
  if (fstat(STDERR_FILENO, &st) == 0) WriteAll(STDERR_FILENO, line.data(), line.size());
}

void ConsoleSetAttr(uint8_t attr) {
  Init();
  Screen().SetAttr(attr);
}

uint8_t ConsoleAttr() { return Screen().Attr(); }

void ConsoleEnterScreenMode(bool localSession) {
  Init();
  if (gConsole.mode != Mode::kStream || gConsole.keyFd >= 0) return;
  if (localSession) {
    const bool inTerminal = isatty(STDIN_FILENO) == 1;
    if (inTerminal && gConsole.outTerminal) {
      StartScreen(STDOUT_FILENO, STDIN_FILENO, false);
      return;
    }
    // Keys without a screen: a terminal on standard input is decoded, a pipe
    // or file is taken as it is; output stays a stream.
    gConsole.keyFd = STDIN_FILENO;
    gConsole.decodeKeys = inTerminal;
    if (inTerminal) MakeRaw(STDIN_FILENO);
    return;
  }
  const int fd = RemoteConsoleTerminal();
  if (fd < 0) {
    FlushPending();
    gConsole.mode = Mode::kHeadless;
    // Nobody sees the session: the model drops what the stream showed and
    // keeps no text from now on.
    TextScreen& screen = Screen();
    screen.SetWindow(1, 1, TextScreen::kCols, TextScreen::kRows);
    screen.ClearWindow();
    return;
  }
  StartScreen(fd, fd, true);
}

bool ConsoleInScreenMode() { return gConsole.mode == Mode::kScreen; }

void ConsoleRefresh() {
  ServiceStopRequest();
  Init();
  switch (gConsole.mode) {
    case Mode::kScreen:
      Paint();
      break;
    case Mode::kStream:
      // Bells went out as BEL bytes already.
      Screen().ForgetBells();
      FlushPending();
      break;
    case Mode::kHeadless:
      Screen().ForgetBells();
      gConsole.pending.clear();
      break;
  }
}

int ConsoleKeyFd() { return gConsole.keyFd; }

bool ConsoleReadKey(TerminalKey& key) {
  if (!gConsole.decodeKeys) {
    if (gConsole.rawKeys.empty()) ReadKeyBytes(0);
    if (gConsole.rawKeys.empty()) return false;
    key = TerminalKey{static_cast<uint8_t>(gConsole.rawKeys.front()), 0};
    gConsole.rawKeys.erase(0, 1);
    return true;
  }
  if (gConsole.decoder.Next(key)) return true;
  if (gConsole.keyFd < 0) return false;
  ReadKeyBytes(0);
  gConsole.decoder.Tick(MonotonicMillis());
  // An ESC whose sequence is still on its way: a terminal sends a sequence
  // in one go, so the rest is a few milliseconds off at most.
  while (!gConsole.decoder.HasKey() && gConsole.decoder.Unfinished() && gConsole.keyFd >= 0) {
    int64_t left = gConsole.decoder.Deadline() - MonotonicMillis();
    if (left > 0) ReadKeyBytes(static_cast<int>(left));
    gConsole.decoder.Tick(MonotonicMillis());
  }
  return gConsole.decoder.Next(key);
}

bool ConsoleRightShiftDown() {
  // Only the Linux virtual console reports its shift keys (TIOCLINUX 6).
  int fd = gConsole.screenFd >= 0 ? gConsole.screenFd : STDIN_FILENO;
  char request = 6;
  if (ioctl(fd, TIOCLINUX, &request) != 0) return false;
  return (static_cast<unsigned char>(request) & (1u << KG_SHIFTR)) != 0;
}

void ConsoleRestore() {
  if (gConsole.mode == Mode::kScreen) {
    // Leave the last picture standing and the cursor on the line below it.
    std::string tail = "\x1b[0m\x1b[?7h";
    int rows = 0, cols = 0;
    TerminalSize(gConsole.screenFd, rows, cols);
    int row = Screen().CursorRow() < rows ? Screen().CursorRow() : rows;
    tail += "\x1b[" + std::to_string(row) + ";1H\r\n";
    gConsole.pending += tail;
    FlushPending();
  } else {
    FlushPending();
  }
  if (gConsole.rawFd >= 0) {
    tcsetattr(gConsole.rawFd, TCSANOW, &gConsole.savedTermios);
    gConsole.rawFd = -1;
  }
  if (gConsole.ownScreenFd && gConsole.screenFd >= 0) close(gConsole.screenFd);
  if (gConsole.mode == Mode::kScreen) gConsole.keyFd = -1;
  gConsole.screenFd = -1;
  gConsole.ownScreenFd = false;
  // What is written after this goes out as a stream again; a headless
  // console stays silent, standard output is not its own.
  if (gConsole.mode == Mode::kScreen) {
    gConsole.streamAttr = -1;
    gConsole.mode = Mode::kStream;
  }
}

}  // namespace korvel::platform
