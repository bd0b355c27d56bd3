// Sends a socket's or pipe's output from a thread of its own, the way a
// serial port's transmitter empties its buffer while the program goes on:
// the door builds its next piece of text while the last one is on its way.
// Only whole pieces are handed over; everything else about the line (input,
// carrier, hang-up) stays with the caller channel.
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <atomic>

#include "platform/byte_buffer.h"
#include "platform/core_sharing.h"

namespace korvel::platform {

class BackgroundWriter {
 public:
  // Starts the thread for descriptor fd (non-blocking); false when it cannot
  // be started: the bytes are then written by the program itself. With
  // `takeNotices` the thread takes SIGIO (see NoticeThread).
  bool Start(int fd, bool socket, int stallMs, bool takeNotices);
  bool Running() const { return running_; }
  // Hands the queue's bytes over and gives `queue` back empty. Up to two
  // pieces wait their turn, so that the thread goes on to the next without
  // waiting to be woken and the program builds on while the line is slow
  // for a moment; with two on their way, waits until the first is sent.
  void Hand(ByteBuffer& queue);
  // Gives the thread's pieces their memory now (see PodBuffer::Prepare);
  // the queues handed over are swapped with them. Only while nothing is on
  // its way.
  void Prepare(size_t n) {
    if (pending_.load(std::memory_order_acquire) != 0) return;
    for (ByteBuffer& piece : pieces_) piece.Prepare(n);
  }
  // Waits until everything handed over is sent or has failed.
  void WaitIdle();
  // A write failed, or the line took nothing for the stall time: the caller
  // is gone. Nothing more is sent.
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // Waits until idle and ends the thread.
  void Stop();
  // The thread's id when it takes SIGIO (started with `takeNotices`), else
  // 0. The line's notices may be sent to it while it sends (see
  // CallerChannel::QueueFull).
  pid_t NoticeThread() const { return noticeThread_.load(std::memory_order_acquire); }

  BackgroundWriter() = default;
  ~BackgroundWriter() { Stop(); }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

 private:
  static void* Main(void* self);
  void Run();
  bool SendPiece(const ByteBuffer& piece);
  void WaitPending(int atMost);

  int fd_ = -1;
  bool socket_ = false;
  int stallMs_ = 0;
  bool takeNotices_ = false;
  std::atomic<pid_t> noticeThread_{0};
  int toWriter_ = -1;    // eventfd: a piece (or the stop) is waiting
  int fromWriter_ = -1;  // eventfd: a piece is done
  // The pieces on their way, in turn: the thread sends pieces_[next_] while
  // pending_ > 0; the program hands over into pieces_[free_].
  static constexpr int kPieces = 2;
  ByteBuffer pieces_[kPieces];
  std::atomic<int> pending_{0};
  int next_ = 0;  // the thread's
  int free_ = 0;  // the program's
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};
  pthread_t thread_{};
  bool running_ = false;
  CpuSharing sharing_;  // the program's; kept from the thread's CPU at each hand-over
};

}  // namespace korvel::platform
