#include "platform/caller_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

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
    if (!WaitForInput(-1, ch.PollFd(), 5000) || !ch.Carrier()) break;
  }
  return got;
}

void WritePeer(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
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
  EXPECT_TRUE(WaitForInput(-1, channel_.PollFd(), 5000));
  EXPECT_EQ(ReadChannel(channel_, 3), "ab\xFF");

  WritePeer(peer_, "junk");
  ASSERT_TRUE(WaitForInput(-1, channel_.PollFd(), 5000));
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
  EXPECT_TRUE(WaitForInput(-1, channel_.PollFd(), 0)) << "a hang-up counts as ready";
  EXPECT_EQ(ReadChannel(channel_, 4), "last") << "what came before the hang-up is still read";
  EXPECT_FALSE(channel_.Carrier());
  EXPECT_EQ(channel_.ReadByte(), -1);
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

TEST_F(SocketChannelTest, TelnetConnection) {
  Open(",telnet");
  EXPECT_EQ(channel_.Identification(), "KORVEL serial layer 1.00 on fd:" + std::to_string(door_));
  WritePeer(peer_, "\xFF\xFB\x18" "A\r\x00" "B\xFF\xFF"s);
  WritePeer(peer_, "\xFF\xFA\x18\x00xterm\xFF\xF0" "C\r\n"s);
  EXPECT_EQ(ReadChannel(channel_, 6), "A\rB\xFF" "C\r");
  EXPECT_FALSE(channel_.InputReady());
  channel_.Send("\xFFx");
  channel_.Flush();
  EXPECT_EQ(ReadPeer(peer_, 3), "\xFF\xFFx");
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
  setenv("KORVEL_COM3", "/nonexistent/line", 1);
  EXPECT_FALSE(ch.Open(3));
  setenv("KORVEL_COM3", "fd:987", 1);  // not an open descriptor
  EXPECT_FALSE(ch.Open(3));
  unsetenv("KORVEL_COM3");
  EXPECT_FALSE(ch.IsOpen());
  EXPECT_EQ(ch.PollFd(), -1);
  EXPECT_FALSE(ch.Carrier());
  EXPECT_EQ(ch.ReadByte(), -1);
  ch.Send("x");  // a closed channel swallows output
  ch.Drain();
}

TEST(CallerChannelTest, WaitForInputTimesOutQuietly) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(WaitForInput(p[0], -1, 10));
  EXPECT_FALSE(WaitForInput(-1, -1, 10));
  WritePeer(p[1], "k");
  EXPECT_TRUE(WaitForInput(-1, p[0], 10));
  close(p[1]);
  char c;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  EXPECT_TRUE(WaitForInput(p[0], -1, 10)) << "end of file is ready";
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
  EXPECT_TRUE(WaitForInput(-1, channel_.PollFd(), 1000));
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
  EXPECT_EQ(channel_.PollFd(), -1);
}

INSTANTIATE_TEST_SUITE_P(ByDescriptorAndByPath, PtyChannelTest, ::testing::Bool());

}  // namespace
}  // namespace korvel::platform
