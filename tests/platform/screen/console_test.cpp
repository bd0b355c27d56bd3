#include "platform/screen/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/bytes/cp437.h"
#include "platform/os/exit_chain.h"
#include "platform/screen/terminal_renderer.h"
#include "platform/screen/text_screen.h"

#ifdef KORVEL_HAVE_VTERM
#include <vterm.h>
#endif

namespace korvel::platform {
namespace {

using namespace std::string_literals;

// Waits up to a second for the console's keys.
void WaitForConsoleKey() {
  pollfd keys{ConsoleKeyFd(), POLLIN, 0};
  poll(&keys, 1, 1000);
}

#ifdef KORVEL_HAVE_VTERM
// A terminal of the given size, fed the renderer's bytes as they are.
class Terminal {
 public:
  Terminal(int rows, int cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // Code point and PC attribute of a cell (1-based).
  char32_t Char(int col, int row) const {
    VTermScreenCell c = Get(col, row);
    return c.chars[0] == 0 ? U' ' : c.chars[0];
  }
  int Attr(int col, int row) const {
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    VTermScreenCell c = Get(col, row);
    int fg = VTERM_COLOR_IS_INDEXED(&c.fg) ? kAnsiToPc[c.fg.indexed.idx & 7] : -1;
    int bg = VTERM_COLOR_IS_INDEXED(&c.bg) ? kAnsiToPc[c.bg.indexed.idx & 7] : -1;
    if (fg < 0 || bg < 0) return -1;  // a default colour: never painted
    return (c.attrs.blink ? 0x80 : 0) | bg << 4 | (c.attrs.bold ? 8 : 0) | fg;
  }
  int CursorCol() const { return Cursor().col + 1; }
  int CursorRow() const { return Cursor().row + 1; }

 private:
  VTermScreenCell Get(int col, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    return c;
  }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  VTerm* vt_;
  VTermScreen* screen_;
};

// Every visible cell of the terminal shows the model's cell.
void ExpectShows(const Terminal& term, const TextScreen& model, int rows, int cols) {
  int wrong = 0;
  for (int row = 1; row <= rows && wrong < 5; ++row) {
    for (int col = 1; col <= cols && wrong < 5; ++col) {
      const Cell& cell = model.At(col, row);
      if (term.Char(col, row) != Cp437ToUnicode(cell.ch) || term.Attr(col, row) != cell.attr) {
        ++wrong;
        ADD_FAILURE() << "cell " << col << "," << row << ": terminal U+" << std::hex
                      << static_cast<int>(term.Char(col, row)) << " attr " << term.Attr(col, row)
                      << ", model byte " << static_cast<int>(cell.ch) << " attr "
                      << static_cast<int>(cell.attr);
      }
    }
  }
}

TextScreen SampleScreen() {
  TextScreen s;
  for (int attr = 0; attr < 256; attr += 5) {
    s.SetAttr(static_cast<uint8_t>(attr));
    s.Write("Ab\xC4\xB3\x01\xFE ");
  }
  s.VideoWrite(1, 25, std::string(80, '\xB0'), 0x1B);
  s.VideoWrite(75, 25, "12:34", 0x9A);
  s.GotoXY(7, 12);
  return s;
}

TEST(TerminalRendererTest, FirstPaintShowsEveryCellAndTheCursor) {
  TextScreen model = SampleScreen();
  TerminalRenderer r;
  std::string out;
  r.Paint(model, 25, 80, out);
  Terminal term(25, 80);
  term.Feed(out);
  ExpectShows(term, model, 25, 80);
  EXPECT_EQ(term.CursorCol(), 7);
  EXPECT_EQ(term.CursorRow(), 12);
}

TEST(TerminalRendererTest, LaterPaintsSendOnlyWhatChanged) {
  TextScreen model = SampleScreen();
  TerminalRenderer r;
  Terminal term(25, 80);
  std::string out;
  r.Paint(model, 25, 80, out);
  term.Feed(out);

  out.clear();
  r.Paint(model, 25, 80, out);
  EXPECT_EQ(out, "") << "nothing changed, the cursor is in place";

  model.VideoWrite(40, 3, "XY", 0x4E);
  model.VideoWrite(70, 20, "Z", 0x07);
  model.GotoXY(1, 1);
  out.clear();
  r.Paint(model, 25, 80, out);
  term.Feed(out);
  ExpectShows(term, model, 25, 80);
  EXPECT_EQ(term.CursorRow(), 1);
  EXPECT_LT(out.size(), 60u) << testing::PrintToString(out);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);

  // A scroll repaints the window's rows; the result is still exact.
  model.SetWindow(1, 1, 80, 24);
  model.GotoXY(1, 24);
  model.SetAttr(0x1F);
  model.Write("\r\nnew bottom line\a");
  out.clear();
  r.Paint(model, 25, 80, out);
  term.Feed(out);
  ExpectShows(term, model, 25, 80);
}

TEST(TerminalRendererTest, SmallTerminalIsClipped) {
  TextScreen model = SampleScreen();
  TerminalRenderer r;
  Terminal term(10, 40);
  std::string out;
  r.Paint(model, 10, 40, out);
  term.Feed(out);
  ExpectShows(term, model, 10, 40);
  EXPECT_EQ(term.CursorCol(), 7);
  EXPECT_EQ(term.CursorRow(), 10) << "a cursor below the terminal stays on its last row";
}
#endif

// Runs `body` in a child process with the given standard input and output;
// returns the child's exit code. The console's state lives in the child only.
int RunChild(int in, int out, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  return all;
}

int TempFile() {
  char name[] = "/tmp/korvel-console-XXXXXX";
  int fd = mkstemp(name);
  unlink(name);
  return fd;
}

TEST(ConsoleStreamTest, PlainTextToAFileWithTheUpperHalfByLocale) {
  struct Case {
    const char* lang;
    std::string expected;
  };
  const Case cases[] = {
      {"C", "Title \xC4\xC4\r\nnext\r\n"s},
      {"en_US.UTF-8", "Title \u2500\u2500\r\nnext\r\n"s},
  };
  for (const Case& c : cases) {
    int file = TempFile();
    int rc = RunChild(-1, file, [&] {
      setenv("LC_ALL", c.lang, 1);
      ConsoleSetAttr(0x1E);
      ConsoleWrite("Title \xC4\xC4\r\n");
      ConsoleSetAttr(0x07);
      ConsoleWrite("next\r\n");
      // The model has it too, in its colours.
      if (Screen().At(1, 1).ch != 'T' || Screen().At(1, 1).attr != 0x1E) return 3;
      Halt(0);  // pending output goes out through the exit chain
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadAll(file), c.expected) << c.lang;
    close(file);
  }
}

TEST(ConsoleStreamTest, LocalSessionTakesPipedKeysAsTheyAre) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  const std::string typed = "Q\x1b[A\r";
  ASSERT_EQ(write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  close(keys[1]);
  int file = TempFile();
  int rc = RunChild(keys[0], file, [&] {
    ConsoleEnterScreenMode(true);
    if (ConsoleInScreenMode()) return 3;
    std::string got;
    while (ConsoleKeyFd() >= 0) {
      TerminalKey key;
      if (ConsoleReadKey(key)) {
        got.push_back(static_cast<char>(key.Char));
      } else if (ConsoleKeyFd() >= 0) {
        WaitForConsoleKey();
      }
    }
    ConsoleWrite(got);
    ConsoleRefresh();
    return 0;
  });
  close(keys[0]);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadAll(file), typed) << "no decoding, and the end of the pipe ends the keys";
  close(file);
}

TEST(ConsoleStreamTest, RemoteSessionWithoutATerminalIsHeadless) {
  int file = TempFile();
  int rc = RunChild(-1, file, [&] {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    ConsoleWrite("before\r\n");
    ConsoleEnterScreenMode(false);
    ConsoleWrite("during");
    ConsoleRefresh();
    if (ConsoleKeyFd() != -1 || ConsoleInScreenMode() || ConsoleShown()) return 3;
    // Nobody sees it: the model keeps no text, neither what the stream
    // showed before nor what comes now, but the status line's cells.
    if (Screen().At(1, 1).ch != ' ' || Screen().At(1, 2).ch != ' ') return 4;
    Screen().VideoWrite(1, 25, "status", 0x1B);
    if (Screen().At(1, 25).ch != 's') return 5;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadAll(file), "before\r\n") << "the host's standard output gets nothing in a session";
  close(file);
}

// Nothing meant for the SysOp reaches the caller: with the connection as
// standard input and output (inetd, systemd, socat), console text goes to
// standard error, and when that is the connection too, nowhere.
TEST(ConsoleStreamTest, TextForTheSysOpNeverGoesToTheCallersLine) {
  for (bool errorToo : {false, true}) {
    SCOPED_TRACE(errorToo ? "standard error is the line too" : "standard error is a file");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int file = TempFile();
    int rc = RunChild(sv[1], sv[1], [&] {
      dup2(errorToo ? sv[1] : file, STDERR_FILENO);
      setenv("KORVEL_COM1", "fd:0,telnet", 1);
      ConsoleWrite("banner\r\n");
      ConsoleRefresh();
      ConsoleEnterScreenMode(false);
      ConsoleWrite("session");
      ConsoleRefresh();
      return ConsoleInScreenMode() ? 3 : 0;
    });
    close(sv[1]);
    EXPECT_EQ(rc, 0);
    char buf[256];
    EXPECT_EQ(recv(sv[0], buf, sizeof buf, MSG_DONTWAIT), 0) << "the caller's end saw only the close";
    EXPECT_EQ(ReadAll(file), errorToo ? "" : "banner\r\n");
    close(sv[0]);
    close(file);
  }
}

// What a pty's master side reads within a short time.
std::string ReadMaster(int master) {
  std::string got;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) break;
    char buf[8192];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// A remote session is shown only where the SysOp asked for it: on a
// standard output that is a terminal, or on the terminal KORVEL_CONSOLE
// names; never on the caller's line, and not on a controlling terminal the
// door merely has.
TEST(ConsoleScreenTest, RemoteSessionPaintsOnlyWhereTheSysOpAskedForIt) {
  enum class Where { kStandardOutput, kCallersLineOnStandardOutput, kNamedTerminal, kControllingTerminal };
  struct Case {
    const char* name;
    Where where;
    bool paints;
  };
  const Case cases[] = {
      {"standard output is a terminal", Where::kStandardOutput, true},
      {"standard output is the caller's line", Where::kCallersLineOnStandardOutput, false},
      {"KORVEL_CONSOLE names the terminal", Where::kNamedTerminal, true},
      {"only a controlling terminal", Where::kControllingTerminal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string slavePath = ttyname(slave);
    int file = TempFile();
    const bool onStdout = c.where == Where::kStandardOutput || c.where == Where::kCallersLineOnStandardOutput;
    int rc = RunChild(-1, onStdout ? slave : file, [&] {
      close(master);
      setsid();
      unsetenv("KORVEL_CONSOLE");
      setenv("KORVEL_COM2", "/dev/null", 1);
      if (c.where == Where::kCallersLineOnStandardOutput) setenv("KORVEL_COM2", (slavePath + ",telnet").c_str(), 1);
      if (c.where == Where::kNamedTerminal) setenv("KORVEL_CONSOLE", slavePath.c_str(), 1);
      if (c.where == Where::kControllingTerminal && ioctl(slave, TIOCSCTTY, 0) != 0) return 5;
      ConsoleEnterScreenMode(false);
      const bool painting = ConsoleInScreenMode();
      ConsoleWrite("remote");
      ConsoleRefresh();
      ConsoleRestore();
      return ConsoleInScreenMode() ? 6 : (painting ? 1 : 0);
    });
    close(slave);
    const std::string got = ReadMaster(master);
    close(master);
    close(file);
    EXPECT_EQ(rc, c.paints ? 1 : 0);
    if (c.paints) {
      EXPECT_NE(got.find("remote"), std::string::npos) << testing::PrintToString(got);
    } else {
      EXPECT_EQ(got, "") << "nothing of the console reaches that terminal";
    }
  }
}

// Two doors told to show their sessions on the same terminal at once: one
// shows it, the other stays headless, and whichever ends first the
// terminal is left in the modes it had.
TEST(ConsoleScreenTest, OverlappingSessionsLeaveTheTerminalAsTheyFoundIt) {
  for (bool firstEndsFirst : {true, false}) {
    SCOPED_TRACE(firstEndsFirst ? "the first ends first" : "the second ends first");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string slavePath = ttyname(slave);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    struct Door {
      pid_t pid = -1;
      int report = -1, go = -1;
    };
    // A door that enters screen mode, says whether it paints, and ends on
    // its go.
    auto start = [&](Door& d) {
      int report[2], go[2];
      ASSERT_EQ(pipe(report), 0);
      ASSERT_EQ(pipe(go), 0);
      d.pid = fork();
      if (d.pid == 0) {
        close(report[0]);
        close(go[1]);
        int file = TempFile();
        dup2(file, STDOUT_FILENO);
        setenv("KORVEL_CONSOLE", slavePath.c_str(), 1);
        ConsoleEnterScreenMode(false);
        const char said = ConsoleInScreenMode() ? 'P' : 'H';
        if (write(report[1], &said, 1) != 1) _exit(9);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(8);
        ConsoleRestore();
        _exit(0);
      }
      close(report[1]);
      close(go[0]);
      d.report = report[0];
      d.go = go[1];
    };
    auto said = [](Door& d) {
      char c = '?';
      pollfd p{d.report, POLLIN, 0};
      if (poll(&p, 1, 10000) > 0 && read(d.report, &c, 1) != 1) c = '?';
      return c;
    };
    auto end = [](Door& d) {
      if (write(d.go, "x", 1) != 1) ADD_FAILURE() << "door gone";
      int status = 0;
      waitpid(d.pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      close(d.report);
      close(d.go);
    };
    Door first, second;
    start(first);
    EXPECT_EQ(said(first), 'P');
    start(second);
    EXPECT_EQ(said(second), 'H') << "the terminal is taken";
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw for the door that paints";
    end(firstEndsFirst ? first : second);
    end(firstEndsFirst ? second : first);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    ReadMaster(master);
    close(slave);
    close(master);
  }
}

#ifdef KORVEL_HAVE_VTERM
// The console on a pty sized 80x25: what the master reads is the terminal.
TEST(ConsoleScreenTest, LocalSessionPaintsTheModelAndDecodesKeys) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);

  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(report[0]);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    auto say = [&](const std::string& text) {
      if (write(report[1], text.data(), text.size()) < 0) _exit(9);
    };
    ConsoleWrite("stream text\r\n");
    ConsoleEnterScreenMode(true);
    termios t{};
    tcgetattr(STDIN_FILENO, &t);
    say(ConsoleInScreenMode() && (t.c_lflag & ECHO) == 0 ? "raw;" : "cooked;");
    ConsoleSetAttr(0x1E);
    Screen().GotoXY(10, 5);
    ConsoleWrite("Hello \xDB\xB2");
    Screen().VideoWrite(1, 25, " status ", 0x4F);
    ConsoleRefresh();
    say("painted;");
    int keys = 0;
    while (keys < 3) {
      TerminalKey key;
      if (ConsoleReadKey(key)) {
        ++keys;
        // A key without a character as the PC's keyboard gives it: 0 and the scan code.
        say(key.Scan != 0 ? "0," + std::to_string(key.Scan) + "," : std::to_string(key.Char) + ",");
        continue;
      }
      if (ConsoleKeyFd() < 0) break;
      WaitForConsoleKey();
    }
    ConsoleRestore();
    tcgetattr(STDIN_FILENO, &t);
    say((t.c_lflag & ECHO) != 0 ? "restored;" : "still raw;");
    _exit(0);
  }
  close(slave);
  close(report[1]);

  Terminal term(25, 80);
  std::string reported;
  // Pumps the pty into the terminal and the child's reports into `reported`
  // until the report holds `want`.
  // The child's last report may still wait in the pipe when its terminal
  // has already hung up.
  bool terminalOpen = true;
  auto pumpUntil = [&](const std::string& want) {
    while (reported.find(want) == std::string::npos) {
      pollfd p[2] = {{terminalOpen ? master : -1, POLLIN, 0}, {report[0], POLLIN, 0}};
      if (poll(p, 2, 10000) <= 0) return false;
      char buf[8192];
      if (p[0].revents & (POLLIN | POLLHUP)) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
          terminalOpen = false;  // the child has gone
        else
          term.Feed(std::string(buf, static_cast<size_t>(n)));
      }
      if (p[1].revents & (POLLIN | POLLHUP)) {
        ssize_t n = read(report[0], buf, sizeof buf);
        if (n <= 0) return false;
        reported.append(buf, static_cast<size_t>(n));
      }
    }
    return true;
  };
  ASSERT_TRUE(pumpUntil("painted;")) << reported;
  EXPECT_NE(reported.find("raw;"), std::string::npos) << reported;
  // Drain what the child wrote before it reported.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    char buf[8192];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    term.Feed(std::string(buf, static_cast<size_t>(n)));
  }
  EXPECT_EQ(term.Char(1, 1), U's') << "the stream text stays in the model and is painted again";
  EXPECT_EQ(term.Char(10, 5), U'H');
  EXPECT_EQ(term.Attr(10, 5), 0x1E);
  EXPECT_EQ(term.Char(16, 5), U'\u2588');
  EXPECT_EQ(term.Char(17, 5), U'\u2593');
  EXPECT_EQ(term.Char(2, 25), U's');
  EXPECT_EQ(term.Attr(2, 25), 0x4F);
  EXPECT_EQ(term.Attr(40, 12), 0x07);
  EXPECT_EQ(term.CursorCol(), 18);
  EXPECT_EQ(term.CursorRow(), 5);

  ASSERT_EQ(write(master, "\x1b[A", 3), 3);
  ASSERT_TRUE(pumpUntil("0,72,")) << reported;
  ASSERT_EQ(write(master, "\x1b", 1), 1);  // a lone Esc
  ASSERT_TRUE(pumpUntil("0,72,27,")) << reported;
  ASSERT_EQ(write(master, "x", 1), 1);
  ASSERT_TRUE(pumpUntil("restored;")) << reported;
  EXPECT_NE(reported.find("0,72,27,120,"), std::string::npos) << reported;

  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(master);
  close(report[0]);
}
#endif

}  // namespace
}  // namespace korvel::platform
