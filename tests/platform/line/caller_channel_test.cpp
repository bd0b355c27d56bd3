#include "platform/line/caller_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/door_process.h"

namespace korvel::platform {
namespace {

using namespace std::string_literals;

// Reads from fd until `count` bytes came or the peer closed (poll, bounded).
std::string ReadPeer(int fd, size_t count, int timeoutMs = 5000) {
  std::string got;
  char buf[65536];
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Takes input from the channel until `count` bytes came (poll, bounded).
std::string ReadChannel(CallerChannel& ch, size_t count) {
  std::string got;
  while (got.size() < count) {
    int b = ch.ReadByte();
    if (b >= 0) {
      got.push_back(static_cast<char>(b));
      continue;
    }
    if (!ch.Wait(-1, 5000) || !ch.Carrier()) break;
  }
  return got;
}

void WritePeer(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The child program a line is lent to (tests/programs/line_borrower): it
// reads a line from descriptor fd with blocking reads and writes back the
// line's flags, owner and terminal mode as it found them, and the line.
pid_t StartBorrower(int fd) {
  const std::string program = korvel::testing::BinDir() + "/tests/line_borrower";
  const std::string arg = std::to_string(fd);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The child's exit code; -1 (and the child killed) when it has not ended
// within the time.
int WaitChild(pid_t pid, int timeoutMs = 10000) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    poll(&p, 1, timeoutMs);
    close(pidfd);
  }
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The owner of a descriptor's signals as "pgrp:N" or "pid:N".
std::string OwnerOf(int fd) {
  f_owner_ex owner{};
  if (fcntl(fd, F_GETOWN_EX, &owner) != 0) return "?";
  return (owner.type == F_OWNER_PGRP ? "pgrp:" : "pid:") + std::to_string(owner.pid);
}

// A line as a host hands it over: blocking, no signals asked for, the
// host's process group as the owner of its signals.
void AsTheHostHandsItOver(int fd) {
  const f_owner_ex host{F_OWNER_PGRP, getpgrp()};
  ASSERT_EQ(fcntl(fd, F_SETOWN_EX, &host), 0);
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~(O_NONBLOCK | O_ASYNC)), 0);
}

// Lends the open channel's line to the borrower between two outputs; the
// caller at `peer` sees the output, types the child's line and reads its
// answer; `hostCopy` shares the line's open file description, as the
// host's own descriptor does. `terminal` is what the child must find,
// `inUse` the blocking flag while the door uses the line (a socket stays
// blocking, its waits are reads with a time limit; a terminal line does
// not). No signals are asked for at any time.
void LendBetweenTwoOutputs(CallerChannel& channel, int line, int peer, int hostCopy, const std::string& terminal,
                           int inUse) {
  EXPECT_EQ(fcntl(hostCopy, F_GETFL) & (O_NONBLOCK | O_ASYNC), inUse) << "the door's own while it uses the line";
  channel.Send("before\r\n");
  // The line drains before it is lent: the caller reads meanwhile.
  std::string before;
  std::thread caller([&] { before = ReadPeer(peer, 8); });
  channel.Lend();
  caller.join();
  EXPECT_EQ(before, "before\r\n") << "what was queued went out before the line was lent";
  // Typed before the child reads: nothing of the door may take it now.
  WritePeer(peer, "hello\n");
  EXPECT_FALSE(channel.InputReady());
  EXPECT_TRUE(channel.Carrier());
  channel.PurgeInput();
  channel.Send("held back\r\n");
  channel.Flush();
  const pid_t child = StartBorrower(line);
  const std::string answer = "flags=blocking,noasync owner=pgrp:" + std::to_string(getpgrp()) + " terminal=" +
                             terminal + " line=hello\r\n";
  EXPECT_EQ(ReadPeer(peer, answer.size()), answer) << "the child read and wrote the line itself, blocking";
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(fcntl(hostCopy, F_GETFL) & (O_NONBLOCK | O_ASYNC), 0) << "nothing touched the flags while the line was lent";

  WritePeer(peer, "left unread");
  channel.TakeBack();
  EXPECT_EQ(fcntl(hostCopy, F_GETFL) & (O_NONBLOCK | O_ASYNC), inUse);
  EXPECT_FALSE(channel.InputReady()) << "what the child left unread is dropped";
  channel.Send("after\r\n");
  channel.Flush();
  EXPECT_EQ(ReadPeer(peer, 18), "held back\r\nafter\r\n") << "output held while lent goes out first";
  WritePeer(peer, "k");
  EXPECT_EQ(ReadChannel(channel, 1), "k") << "keys come again after the line is back";
}

// The door's end of a socket pair, handed over as KORVEL_COM1=fd:N.
class SocketChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    door_ = sv[0];
    peer_ = sv[1];
  }
  void TearDown() override {
    channel_.Close();  // closes door_
    if (peer_ >= 0) close(peer_);
    unsetenv("KORVEL_COM1");
  }
  void Open(const std::string& suffix = "") {
    const std::string setting = "fd:" + std::to_string(door_) + suffix;
    setenv("KORVEL_COM1", setting.c_str(), 1);
    ASSERT_TRUE(channel_.Open(1));
  }
  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }
  int door_ = -1, peer_ = -1;
  CallerChannel channel_;
};

TEST_F(SocketChannelTest, SendsAndReceives) {
  Open();
  EXPECT_TRUE(channel_.IsOpen());
  EXPECT_TRUE(channel_.Carrier());
  EXPECT_EQ(channel_.Identification(), "KORVEL serial layer 1.00 on fd:" + std::to_string(door_));

  channel_.Send("Hello\r\n");
  channel_.Send("\xFF\x00"s);
  EXPECT_EQ(ReadPeer(peer_, 1, 50).size(), 0u) << "output waits in the queue until a flush";
  channel_.Flush();
  EXPECT_EQ(ReadPeer(peer_, 9), "Hello\r\n\xFF\x00"s);

  EXPECT_FALSE(channel_.InputReady());
  EXPECT_EQ(channel_.ReadByte(), -1);
  WritePeer(peer_, "ab\xFF");
  EXPECT_TRUE(channel_.Wait(-1, 5000));
  EXPECT_EQ(ReadChannel(channel_, 3), "ab\xFF");

  WritePeer(peer_, "junk");
  ASSERT_TRUE(WaitForInput(door_, 5000));
  channel_.PurgeInput();
  EXPECT_FALSE(channel_.InputReady());
  EXPECT_TRUE(channel_.Carrier());
}

TEST_F(SocketChannelTest, LargeOutputToASlowReaderArrivesWhole) {
  Open();
  std::string data;
  for (int i = 0; i < 1 << 20; ++i) data.push_back(static_cast<char>(i * 7 + i / 251));
  std::string got;
  std::thread reader([&] { got = ReadPeer(peer_, data.size()); });
  for (size_t at = 0; at < data.size(); at += 1000) channel_.Send(std::string_view(data).substr(at, 1000));
  channel_.Drain();
  reader.join();
  EXPECT_TRUE(channel_.Carrier());
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST_F(SocketChannelTest, CarrierLostWhenThePeerCloses) {
  Open();
  WritePeer(peer_, "last");
  ClosePeer();
  EXPECT_TRUE(channel_.Wait(-1, 0)) << "a hang-up counts as ready";
  EXPECT_EQ(ReadChannel(channel_, 4), "last") << "what came before the hang-up is still read";
  EXPECT_TRUE(channel_.Wait(-1, 1000)) << "and the hang-up behind it is found by the next wait";
  EXPECT_FALSE(channel_.Carrier());
  EXPECT_EQ(channel_.ReadByte(), -1);
}

// A look that does not wait reads the line at most every 10 ms, but one
// after a drain (whether the caller is still there, before a child runs)
// reads it whenever it was read last.
TEST_F(SocketChannelTest, AfterADrainTheNextLookReadsTheLine) {
  Open();
  EXPECT_TRUE(channel_.Carrier());
  ClosePeer();
  channel_.Drain();
  EXPECT_FALSE(channel_.Carrier());
}

TEST_F(SocketChannelTest, WritingToAClosedPeerMarksCarrierLostAndDoesNotKill) {
  // Less than a piece is written at the flush; more goes out piece by piece
  // as the queue fills.
  for (size_t size : {size_t{100000}, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    TearDown();
    SetUp();
    Open();
    ClosePeer();
    const std::string block(50000, 'x');
    for (size_t sent = 0; sent < size; sent += block.size()) channel_.Send(block);
    channel_.Flush();
    EXPECT_FALSE(channel_.Carrier());
    channel_.Send("more");  // sending on a dead line is harmless
    channel_.Drain();
    EXPECT_FALSE(channel_.Carrier());
  }
}

TEST_F(SocketChannelTest, LoweringDtrEndsTheConnection) {
  Open();
  channel_.Send("bye");
  channel_.SetDtr(false);
  EXPECT_EQ(ReadPeer(peer_, 100), "bye") << "queued output goes out first, then end of file";
  EXPECT_FALSE(channel_.Carrier());
}

TEST_F(SocketChannelTest, LentLineIsTheChildsAsTheHostGaveItAndComesBack) {
  AsTheHostHandsItOver(door_);
  const int hostCopy = dup(door_);
  const int found = fcntl(hostCopy, F_GETFL);
  Open();
  LendBetweenTwoOutputs(channel_, door_, peer_, hostCopy, "none", 0);
  channel_.Close();
  EXPECT_EQ(fcntl(hostCopy, F_GETFL), found) << "the host gets its line back as it handed it over";
  EXPECT_EQ(OwnerOf(hostCopy), "pgrp:" + std::to_string(getpgrp()));
  close(hostCopy);
}

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

int64_t ReceiveTimeoutMs(int fd) {
  timeval tv{};
  socklen_t size = sizeof tv;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &size) != 0) return -1;
  return tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

// A socket alone is waited on with one read: its receive timeout is the
// wait's limit (at most the time asked, more than half of it), a key that
// comes is read by the wait itself, and the host gets the socket back with
// the flags and the receive timeout it had, here non-blocking and 7 s.
TEST_F(SocketChannelTest, ASocketIsWaitedOnWithOneReadAndGivenBackAsFound) {
  ASSERT_EQ(fcntl(door_, F_SETFL, fcntl(door_, F_GETFL) | O_NONBLOCK), 0);
  const timeval hosts{7, 0};
  ASSERT_EQ(setsockopt(door_, SOL_SOCKET, SO_RCVTIMEO, &hosts, sizeof hosts), 0);
  const int hostCopy = dup(door_);
  Open();
  EXPECT_EQ(fcntl(hostCopy, F_GETFL) & (O_NONBLOCK | O_ASYNC), 0) << "blocking, no signals";
  for (int asked : {300, 1000}) {
    SCOPED_TRACE(asked);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel_.Wait(-1, asked));
    const int64_t waited = MillisSince(start);
    EXPECT_GT(waited, asked / 2 - 5);
    EXPECT_LT(waited, asked + 500);
    const int64_t limit = ReceiveTimeoutMs(hostCopy);
    EXPECT_TRUE(limit <= asked && 2 * limit > asked) << limit;
  }
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WritePeer(peer_, "k");
  });
  EXPECT_TRUE(channel_.Wait(-1, 1000));
  caller.join();
  EXPECT_EQ(channel_.BufferedByte(), 'k') << "the wait's read took it";
  channel_.Close();
  EXPECT_EQ(fcntl(hostCopy, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  EXPECT_EQ(ReceiveTimeoutMs(hostCopy), 7000);
  close(hostCopy);
}

// A line relayed to a child keeps the door's receive timeout meanwhile; the
// host still gets its own back at the close, with no wait in between.
TEST_F(SocketChannelTest, AfterARelayTheHostStillGetsItsReceiveTimeoutBack) {
  const timeval hosts{7, 0};
  ASSERT_EQ(setsockopt(door_, SOL_SOCKET, SO_RCVTIMEO, &hosts, sizeof hosts), 0);
  const int hostCopy = dup(door_);
  Open();
  EXPECT_FALSE(channel_.Wait(-1, 300));
  ASSERT_NE(ReceiveTimeoutMs(hostCopy), 7000) << "the wait's own limit is set";
  channel_.LendToRelay();
  channel_.TakeBack();
  channel_.Close();
  EXPECT_EQ(ReceiveTimeoutMs(hostCopy), 7000);
  close(hostCopy);
}

// Once a child is done with the line, what still arrives (a receiver's
// "OO", an answer its terminal sends by itself) is no key: the line is
// taken back only after half a second of quiet. The bounds are wide: they
// tell the quiet from the three-second limit, they time nothing.
TEST_F(SocketChannelTest, WhatArrivesAfterAChildIsDroppedUntilTheLineIsQuiet) {
  Open();
  channel_.Lend();
  const auto start = std::chrono::steady_clock::now();
  WritePeer(peer_, "OO");
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    WritePeer(peer_, "Y\r");
  });
  channel_.TakeBack();
  const int64_t waited = MillisSince(start);
  late.join();
  // Lower bounds less a little for the rounding of the two clocks.
  EXPECT_GE(waited, 650) << "half a second of quiet after the last byte, which came 200 ms on";
  EXPECT_LT(waited, 2500) << "the quiet ended the wait, not the limit";
  EXPECT_TRUE(channel_.Carrier());
  EXPECT_FALSE(channel_.InputReady()) << "nothing of it is a key";
  WritePeer(peer_, "k");
  EXPECT_EQ(ReadChannel(channel_, 1), "k") << "keys count again afterwards";
}

// A line that never falls quiet is the door's again after three seconds;
// a caller who hangs up ends the wait at once.
class SocketChannelAfterAChild : public SocketChannelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SocketChannelAfterAChild, TheWaitAfterAChildEndsAtThreeSecondsOrAtAHangUp) {
  const bool hangUp = GetParam();
  Open();
  channel_.Lend();
  std::atomic<bool> stop{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread dribble([&] {
    // At most ten seconds, so that a wait without a limit still ends.
    while (!stop && MillisSince(start) < 10000) {
      if (hangUp && MillisSince(start) >= 300) {
        ClosePeer();
        return;
      }
      if (write(peer_, ".", 1) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  channel_.TakeBack();
  const int64_t waited = MillisSince(start);
  if (hangUp) {
    EXPECT_LT(waited, 2500) << "the hang-up ended the wait";
    EXPECT_FALSE(channel_.Carrier());
  } else {
    EXPECT_GE(waited, 2950);
    EXPECT_LT(waited, 9000) << "cut while the bytes still came";
    EXPECT_TRUE(channel_.Carrier());
    EXPECT_EQ(ReadChannel(channel_, 1), ".") << "what comes now is input again";
  }
  stop = true;
  dribble.join();
}

INSTANTIATE_TEST_SUITE_P(Callers, SocketChannelAfterAChild, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "TheCallerHangsUp" : "AByteEvery50Ms";
                         });

TEST_F(SocketChannelTest, ACallerWhoStopsReadingIsGivenUpAfterTheStallTime) {
  Open();
  constexpr int kStallMs = 300;
  channel_.SetStallMillis(kStallMs);
  // Far more than the socket buffers hold; the caller reads nothing.
  const std::string block(64 * 1024, 's');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 64 && channel_.Carrier(); ++i) channel_.Send(block);
  channel_.Flush();
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(channel_.Carrier());
  EXPECT_GE(waited, kStallMs);
  EXPECT_LT(waited, 20 * kStallMs) << "given up once, not once per piece";
  channel_.Send("more");  // a dead line takes output without waiting again
  channel_.Drain();
}

TEST_F(SocketChannelTest, TelnetConnection) {
  Open(",telnet");
  EXPECT_EQ(channel_.Identification(), "KORVEL serial layer 1.00 on fd:" + std::to_string(door_));
  WritePeer(peer_, "\xFF\xFB\x18" "A\r\x00" "B\xFF\xFF"s);
  WritePeer(peer_, "\xFF\xFA\x18\x00xterm\xFF\xF0" "C\r\n"s);
  EXPECT_EQ(ReadChannel(channel_, 6), "A\rB\xFF" "C\r");
  EXPECT_FALSE(channel_.InputReady());
  channel_.Send("\xFFx");
  channel_.Flush();
  // Character mode offered at open, the client's terminal type refused,
  // then the data with 0xFF doubled.
  const std::string offers = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFD\x1F"s;
  EXPECT_EQ(ReadPeer(peer_, 18), offers + "\xFF\xFE\x18" "\xFF\xFFx"s);
}

// The window height a telnet client tells, at once and on every change; a
// height that cannot be a page length tells nothing.
TEST_F(SocketChannelTest, TheTelnetClientsWindowHeight) {
  Open(",telnet");
  EXPECT_EQ(channel_.WindowRows(), 0) << "none told yet";
  auto naws = [](int columns, int rows) {
    std::string sub = "\xFF\xFA\x1F"s;
    for (int v : {columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF}) {
      sub.push_back(static_cast<char>(v));
      if (v == 0xFF) sub.push_back(static_cast<char>(v));
    }
    return sub + "\xFF\xF0"s;
  };
  const struct {
    int columns, rows, seen;
  } steps[] = {{80, 40, 40}, {80, 0, 40}, {0, 30, 30}, {80, 1, 30}, {80, 300, 30}, {132, 255, 255}, {80, 20, 20}};
  for (const auto& step : steps) {
    WritePeer(peer_, naws(step.columns, step.rows) + "k");
    EXPECT_EQ(ReadChannel(channel_, 1), "k");
    EXPECT_EQ(channel_.WindowRows(), step.seen) << step.columns << "x" << step.rows;
  }
}

// A UTF-8 caller on a telnet line: text is translated before 0xFF is
// doubled (an AVATAR attribute of 255 stays one byte, doubled), the
// caller's UTF-8 comes back as CP437.
TEST_F(SocketChannelTest, Utf8CallerOnATelnetLine) {
  Open(",telnet,utf8");
  EXPECT_EQ(channel_.QueueInPlace(), nullptr) << "the bytes change on the way out";
  EXPECT_TRUE(channel_.Utf8());
  channel_.Send("\xC9\xCD\xBB\x16\x01\xFF\xFE"s);
  channel_.Flush();
  const std::string offers = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFD\x1F"s;
  const std::string text = "\u2554\u2550\u2557\x16\x01\xFF\xFF\u25A0"s;
  EXPECT_EQ(ReadPeer(peer_, offers.size() + text.size()), offers + text);
  WritePeer(peer_, "\u00e9\xFF\xFD\x01\u2588\r\x00"s);
  EXPECT_EQ(ReadChannel(channel_, 3), "\x82\xDB\r");
}

// ",auto": the caller's terminal reports its cursor before and after a
// character of three UTF-8 bytes; keys typed around the reports stay.
TEST_F(SocketChannelTest, AutoAsksTheTerminalWhatItShows) {
  struct Case {
    const char* name;
    std::string reports;
    bool utf8;
    std::string erase;
  };
  const Case cases[] = {
      {"one column: UTF-8", "x\x1b[5;10Ry\x1b[5;11R"s, true, "\x1b[5;10H \x1b[5;10H"s},
      {"three columns: CP437", "\x1b[5;10Rxy\x1b[5;13R"s, false, "\x1b[5;10H   \x1b[5;10H"s},
      {"one answer only", "x\x1b[2;1Ry"s, false, "\x1b[2;1H   \x1b[2;1H"s},
      {"no answer", "xy"s, false, "\b\b\b   \b\b\b"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(",auto");
    EXPECT_EQ(channel_.CharsetSetting(), Charset::kAuto);
    EXPECT_FALSE(channel_.Utf8()) << "nothing translated before the terminal has answered";
    WritePeer(peer_, c.reports);
    EXPECT_EQ(channel_.DetectUtf8(300), c.utf8);
    EXPECT_EQ(channel_.Utf8(), c.utf8);
    channel_.Flush();
    const std::string asked = "\x1b[6n\xE2\xA0\xA0\x1b[6n"s;
    EXPECT_EQ(ReadPeer(peer_, asked.size() + c.erase.size()), asked + c.erase);
    EXPECT_EQ(ReadChannel(channel_, 2), "xy");
    channel_.Close();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(peer_);
    door_ = sv[0];
    peer_ = sv[1];
  }
}

TEST(CallerChannelTest, WritingToAPipeWithoutReaderDoesNotKill) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  setenv("KORVEL_COM4", ("fd:" + std::to_string(p[1])).c_str(), 1);
  CallerChannel ch;
  ASSERT_TRUE(ch.Open(4));
  unsetenv("KORVEL_COM4");
  // A write to a pipe nobody reads raises SIGPIPE unless it is ignored.
  ch.Send("x");
  ch.Flush();
  EXPECT_FALSE(ch.Carrier());
}

TEST(CallerChannelTest, NothingToOpen) {
  CallerChannel ch;
  struct Case {
    const char* setting;
    const char* error;
  };
  const Case cases[] = {
      {"/nonexistent/line", "KORVEL_COM3=/nonexistent/line: No such file or directory"},
      {"fd:987", "KORVEL_COM3=fd:987: descriptor 987 is not open (Bad file descriptor)"},
      {"fd:0,telnet,utf-8", "KORVEL_COM3=fd:0,telnet,utf-8: unknown option \"utf-8\" (known: telnet, cp437, utf8, auto)"},
  };
  for (const Case& c : cases) {
    setenv("KORVEL_COM3", c.setting, 1);
    EXPECT_FALSE(ch.Open(3));
    EXPECT_EQ(ch.OpenError(), c.error);
  }
  unsetenv("KORVEL_COM3");
  EXPECT_FALSE(ch.IsOpen());
  EXPECT_FALSE(ch.Carrier());
  EXPECT_EQ(ch.ReadByte(), -1);
  ch.Send("x");  // a closed channel swallows output
  ch.Drain();
}

TEST(CallerChannelTest, WaitForInputTimesOutQuietly) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(WaitForInput(p[0], 10));
  EXPECT_FALSE(WaitForInput(-1, 10));
  WritePeer(p[1], "k");
  EXPECT_TRUE(WaitForInput(p[0], 10));
  close(p[1]);
  char c;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  EXPECT_TRUE(WaitForInput(p[0], 10)) << "end of file is ready";
  close(p[0]);
}

// A pty stands in for a serial port that cannot report DCD: carrier lasts
// until the master side closes.
class PtyChannelTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    if (GetParam()) {
      // As a device path: the channel opens the line itself.
      const std::string path = ttyname(slave_);
      close(slave_);
      slave_ = -1;
      setenv("KORVEL_COM2", path.c_str(), 1);
      name_ = path;
    } else {
      name_ = "fd:" + std::to_string(slave_);
      setenv("KORVEL_COM2", name_.c_str(), 1);
    }
    ASSERT_TRUE(channel_.Open(2));
  }
  void TearDown() override {
    channel_.Close();
    if (master_ >= 0) close(master_);
    unsetenv("KORVEL_COM2");
  }
  int master_ = -1, slave_ = -1;
  std::string name_;
  CallerChannel channel_;
};

TEST_P(PtyChannelTest, RawBytesBothWaysUntilTheMasterCloses) {
  EXPECT_EQ(channel_.Identification(), "KORVEL serial layer 1.00 on " + name_);
  EXPECT_TRUE(channel_.Carrier());
  // Raw line: no CR/LF translation, no echo, no line editing, ^C is a byte.
  channel_.Send("A\nB\r\x03");
  channel_.Drain();
  EXPECT_EQ(ReadPeer(master_, 5), "A\nB\r\x03");
  WritePeer(master_, "x\r\x7f\x03");
  EXPECT_EQ(ReadChannel(channel_, 4), "x\r\x7f\x03");
  EXPECT_EQ(ReadPeer(master_, 1, 50), "") << "nothing echoed";

  close(master_);
  master_ = -1;
  EXPECT_TRUE(channel_.Wait(-1, 1000));
  EXPECT_FALSE(channel_.Carrier());
  channel_.Send("after");
  channel_.Flush();  // EIO on the slave: no crash, nothing waits
  EXPECT_FALSE(channel_.Carrier());
}

TEST_P(PtyChannelTest, ALineSendsSmallPiecesWithoutBeingFlushed) {
  // A serial line at a low speed takes seconds for a piece; the door looks
  // at the caller's keys between pieces, so they stay small.
  const std::string text(1500, 'q');
  channel_.Send(text);
  EXPECT_EQ(ReadPeer(master_, 1500, 1000), text);
}

TEST_P(PtyChannelTest, LoweringDtrWithoutAModemClosesTheLine) {
  channel_.SetDtr(true);  // nothing to raise on a pty; the line stays up
  EXPECT_TRUE(channel_.Carrier());
  channel_.SetDtr(false);
  EXPECT_FALSE(channel_.Carrier());
  EXPECT_FALSE(channel_.IsOpen());
}

// A pty's size is read at open and again after SIGWINCH, which the kernel
// sends the terminal's foreground processes when it changes; without the
// signal the size is not asked for.
TEST_P(PtyChannelTest, ThePtysHeightIsReadAtOpenAndAfterAWindowChange) {
  EXPECT_EQ(channel_.WindowRows(), 0) << "a pty nobody sized";
  auto resize = [&](unsigned short rows) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = 80;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  };
  resize(40);
  EXPECT_EQ(channel_.WindowRows(), 0) << "this process is not the terminal's: no signal came";
  raise(SIGWINCH);
  EXPECT_EQ(channel_.WindowRows(), 40);
  resize(0);
  raise(SIGWINCH);
  EXPECT_EQ(channel_.WindowRows(), 40) << "0 rows tells nothing";
  resize(30);
  const int again = open(ptsname(master_), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  setenv("KORVEL_COM3", ("fd:" + std::to_string(again)).c_str(), 1);
  CallerChannel opened;
  ASSERT_TRUE(opened.Open(3));
  EXPECT_EQ(opened.WindowRows(), 30) << "read at open";
  opened.Close();
  unsetenv("KORVEL_COM3");
}

INSTANTIATE_TEST_SUITE_P(ByDescriptorAndByPath, PtyChannelTest, ::testing::Bool());

// A serial line on a pty, handed over by descriptor in the host's terminal
// mode (canonical, without echo or output processing, so that what the
// child writes arrives as it is).
TEST(PtyLendTest, LentLineIsTheChildsInTheHostsTerminalModeAndComesBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios host{};
  ASSERT_EQ(tcgetattr(slave, &host), 0);
  host.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  host.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &host), 0);
  AsTheHostHandsItOver(slave);
  const int hostCopy = dup(slave);
  const int found = fcntl(hostCopy, F_GETFL);
  setenv("KORVEL_COM2", ("fd:" + std::to_string(slave)).c_str(), 1);
  CallerChannel channel;
  ASSERT_TRUE(channel.Open(2));
  termios now{};
  ASSERT_EQ(tcgetattr(hostCopy, &now), 0);
  EXPECT_EQ(now.c_lflag & ICANON, 0u) << "raw while the door uses it";
  LendBetweenTwoOutputs(channel, slave, master, hostCopy, "canonical", O_NONBLOCK);
  ASSERT_EQ(tcgetattr(hostCopy, &now), 0);
  EXPECT_EQ(now.c_lflag & ICANON, 0u) << "raw again once it is back";
  channel.Close();
  ASSERT_EQ(tcgetattr(hostCopy, &now), 0);
  EXPECT_EQ(now.c_lflag, host.c_lflag);
  EXPECT_EQ(fcntl(hostCopy, F_GETFL), found);
  EXPECT_EQ(OwnerOf(hostCopy), "pgrp:" + std::to_string(getpgrp()));
  close(hostCopy);
  close(master);
  unsetenv("KORVEL_COM2");
}

}  // namespace
}  // namespace korvel::platform
