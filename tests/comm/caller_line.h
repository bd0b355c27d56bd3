// A scripted caller for the communications tests: a remote session whose port
// is one end of a socket pair; the test holds the other end, reads what the
// caller receives and types keys into it.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "comm/input.h"
#include "comm/session.h"
#include "platform/screen/text_screen.h"

namespace korvel::testing_support {

// The terminal the shared session is shown on (KORVEL_CONSOLE), as if the
// SysOp watched it: a console nobody sees keeps no text, and the console's
// side of the output is what these tests look at. A thread reads the
// terminal's other side, so that painting never waits for room.
class WatchingTerminal {
 public:
  static const std::string& Path() {
    static WatchingTerminal terminal;
    return terminal.path_;
  }

 private:
  WatchingTerminal() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    path_ = ttyname(slave);
    // The slave side stays open here, so the reader never meets a hang-up.
    std::thread([master] {
      char buffer[4096];
      while (read(master, buffer, sizeof buffer) > 0) {
      }
    }).detach();
  }
  std::string path_;
};

class CallerLine {
 public:
  static CallerLine& Shared() {
    static CallerLine line;
    return line;
  }

  // Opens a remote ANSI session on a fresh socket pair (the session's channel
  // closes its end when it is reopened), shown on a watching terminal.
  void OpenRemote() {
    if (far_ >= 0) close(far_);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    far_ = fds[1];
    const std::string portSetting = "fd:" + std::to_string(fds[0]);
    setenv("KORVEL_COM1", portSetting.c_str(), 1);
    setenv("KORVEL_CONSOLE", WatchingTerminal::Path().c_str(), 1);
    InitDoorUnit();
    OpenSession(1, 2400, 2400, "Tamsin Vey", "Quiet Fox", 3600, 1, 25);
    ASSERT_EQ(Sess().LastError, 0);
  }

  // Makes sure the shared remote session is open (another test may have
  // replaced it by a local one or dropped the line).
  void EnsureRemote() {
    if (far_ < 0 || Sess().ComSpeed == 0 || !Sess().Online) OpenRemote();
  }

  // Everything the caller has received since the last call.
  std::string Received() {
    WaitMillis(0);  // flushes the channel's queue
    std::string got;
    char buffer[4096];
    while (true) {
      const ssize_t n = recv(far_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  // Types keys in time for the next look for a key: a look that does not
  // wait (PollKey, the look after a line of a display) reads the line at
  // most every 10 ms.
  void Type(std::string_view keys) {
    ASSERT_EQ(write(far_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  }
  static constexpr int kLookMs = 25;  // the 10 ms and a tick of the coarse clock

  // Drops the connection from the caller's side.
  void HangUp() {
    if (far_ >= 0) close(far_);
    far_ = -1;
  }

 private:
  int far_ = -1;
};

// What a one-line field shows after the bytes sent for it, and where the
// cursor stands: a backspace moves left, any other byte is a character
// typed over the cell under the cursor. Trailing blanks are dropped.
struct FieldShown {
  explicit FieldShown(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\b') {
        if (col > 0) --col;
        continue;
      }
      if (col == cells.size()) cells.push_back(' ');
      cells[col++] = c;
    }
    while (!cells.empty() && cells.back() == ' ') cells.pop_back();
  }
  std::string cells;
  size_t col = 0;
};

// The characters of a console screen row from a column on.
inline std::string ScreenText(int row, int col, int count) {
  std::string text;
  for (int c = col; c < col + count; ++c)
    text.push_back(static_cast<char>(platform::Screen().At(c, row).ch));
  return text;
}

// Base of the tests that run in the shared remote session: each starts from
// the start colours, empty input and nothing pending on the line.
class RemoteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line().EnsureRemote();
    Session& s = Sess();
    s.Emulation = 1;
    s.Colour.BlinkOn = false;
    s.Colour.AnsiBold = false;
    s.Colour.CurrentFg = 0;
    s.Colour.CurrentBg = 0;
    s.Colour.ConsoleAttr = 7;
    s.LineCount = 1;
    s.PresetInput.clear();
    s.EchoChar = 0;
    s.AllowedChars = kDefaultAllowedChars;
    s.Caller.InactivityLimit = 0;
    s.Caller.SecondsLeft = 3600;
    s.Caller.LastMinuteWarned = false;
    s.Status.StatusRow = 25;
    s.KeyWait = true;
    s.Online = true;
    // Real time must not reach the clocks of these tests.
    SetTimerRunning(false);
    PurgeInput();
    line().Received();
  }

  static CallerLine& line() { return CallerLine::Shared(); }
  static std::string Received() { return line().Received(); }
};

}  // namespace korvel::testing_support
