#include "platform/background_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/byte_buffer.h"

namespace korvel::platform {
namespace {

std::atomic<int> gNoticesTaken{0};
std::atomic<pid_t> gNoticeThread{0};

void CountNotice(int) {
  gNoticesTaken.fetch_add(1);
  gNoticeThread.store(gettid());
}

// A caller who types but never reads: the writer's piece cannot go out. The
// keys raise notices all the while, sent to the writer's thread; the line
// still counts as stalled once nothing went out for the stall time.
TEST(BackgroundWriterTest, NoticesGoToTheThreadAndDoNotStretchTheStall) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  struct sigaction sa {
  }, before{};
  sa.sa_handler = CountNotice;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ASSERT_EQ(sigaction(SIGIO, &sa, &before), 0);
  ASSERT_EQ(fcntl(sv[0], F_SETOWN, getpid()), 0);
  ASSERT_EQ(fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_ASYNC | O_NONBLOCK), 0);
  gNoticesTaken = 0;
  gNoticeThread = 0;

  BackgroundWriter writer;
  constexpr int kStallMs = 300;
  ASSERT_TRUE(writer.Start(sv[0], true, kStallMs, true));
  for (int i = 0; i < 200 && writer.NoticeThread() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(writer.NoticeThread(), 0);
  const f_owner_ex owner{F_OWNER_TID, writer.NoticeThread()};
  ASSERT_EQ(fcntl(sv[0], F_SETOWN_EX, &owner), 0);

  ByteBuffer piece;
  const size_t size = 8 << 20;  // far more than the socket holds
  char* room = piece.Room(size);
  std::fill(room, room + size, 'x');
  piece.Commit(room + size);
  const auto start = std::chrono::steady_clock::now();
  writer.Hand(piece);
  while (!writer.Failed() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    ASSERT_EQ(write(sv[1], "k", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(writer.Failed());
  EXPECT_LT(took, std::chrono::milliseconds(kStallMs * 5));
  EXPECT_GT(gNoticesTaken.load(), 0);
  EXPECT_EQ(gNoticeThread.load(), writer.NoticeThread());
  EXPECT_NE(gNoticeThread.load(), gettid());

  writer.Stop();
  EXPECT_EQ(writer.NoticeThread(), 0);
  sigaction(SIGIO, &before, nullptr);
  close(sv[0]);
  close(sv[1]);
}

// Pieces handed over faster than the line takes them wait their turn: the
// caller gets every byte, in the order handed over, and the queue given back
// is empty each time.
TEST(BackgroundWriterTest, PiecesArriveWholeAndInTurn) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK), 0);
  std::string got;
  std::thread caller([&] {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      // A slow caller now and then, so that pieces pile up.
      if (got.size() % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  BackgroundWriter writer;
  ASSERT_TRUE(writer.Start(sv[0], true, 5000, false));
  std::string expected;
  ByteBuffer queue;
  for (int i = 0; i < 9; ++i) {
    std::string piece;
    for (size_t k = 0; piece.size() < 300000 + static_cast<size_t>(i) * 977; ++k)
      piece += "piece " + std::to_string(i) + " line " + std::to_string(k) + "\r\n";
    queue.append(piece);
    expected += piece;
    writer.Hand(queue);
    EXPECT_EQ(queue.size(), 0u);
  }
  writer.WaitIdle();
  EXPECT_FALSE(writer.Failed());
  writer.Stop();
  shutdown(sv[0], SHUT_WR);
  caller.join();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
}  // namespace korvel::platform
