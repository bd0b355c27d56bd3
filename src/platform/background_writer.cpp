#include "platform/background_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/clock.h"
#include "platform/exit_chain.h"
#include "platform/quiet_thread.h"

namespace korvel::platform {

namespace {

void Post(int eventFd) {
  const uint64_t one = 1;
  while (write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Take(int eventFd) {
  uint64_t count = 0;
  while (read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool BackgroundWriter::Start(int fd, bool socket, int stallMs, bool takeNotices) {
  if (Running()) return true;
  toWriter_ = eventfd(0, EFD_CLOEXEC);
  fromWriter_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (toWriter_ < 0 || fromWriter_ < 0) {
    Stop();
    return false;
  }
  fd_ = fd;
  socket_ = socket;
  stallMs_ = stallMs;
  takeNotices_ = takeNotices;
  pending_.store(0);
  next_ = free_ = 0;
  failed_.store(false);
  stop_.store(false);
  running_ = StartQuietThread(thread_, &BackgroundWriter::Main, this);
  if (!Running()) {
    Stop();
    return false;
  }
  return true;
}

void BackgroundWriter::Hand(ByteBuffer& queue) {
  WaitPending(kPieces - 1);
  if (Failed()) {
    queue.clear();
    return;
  }
  std::swap(pieces_[free_], queue);
  queue.clear();
  free_ = (free_ + 1) % kPieces;
  // The thread is woken now: not on this CPU, where it would take the CPU
  // from the program while it sends.
  sharing_.KeepOff(thread_);
  pending_.fetch_add(1, std::memory_order_release);
  Post(toWriter_);
}

void BackgroundWriter::WaitIdle() { WaitPending(0); }

void BackgroundWriter::WaitPending(int atMost) {
  while (pending_.load(std::memory_order_acquire) > atMost) {
    pollfd p{fromWriter_, POLLIN, 0};
    {
      SignalSafeWait safe;
      poll(&p, 1, 1000);
    }
    if ((p.revents & POLLIN) != 0) Take(fromWriter_);
  }
}

void BackgroundWriter::Stop() {
  if (Running()) {
    WaitIdle();
    stop_.store(true, std::memory_order_release);
    Post(toWriter_);
    pthread_join(thread_, nullptr);
    running_ = false;
    noticeThread_.store(0, std::memory_order_release);
  }
  if (toWriter_ >= 0) close(toWriter_);
  if (fromWriter_ >= 0) close(fromWriter_);
  toWriter_ = fromWriter_ = -1;
  fd_ = -1;
  for (ByteBuffer& piece : pieces_) piece.clear();
}

void* BackgroundWriter::Main(void* self) {
  static_cast<BackgroundWriter*>(self)->Run();
  return nullptr;
}

void BackgroundWriter::Run() {
  if (takeNotices_) {
    // Only SIGIO: stop requests stay with the program.
    sigset_t notice;
    sigemptyset(&notice);
    sigaddset(&notice, SIGIO);
    if (pthread_sigmask(SIG_UNBLOCK, &notice, nullptr) == 0) noticeThread_.store(gettid(), std::memory_order_release);
  }
  for (;;) {
    Take(toWriter_);
    if (stop_.load(std::memory_order_acquire)) return;
    // Every piece handed over since the last look; one handed over
    // meanwhile is seen without a wait.
    while (pending_.load(std::memory_order_acquire) > 0) {
      ByteBuffer& piece = pieces_[next_];
      if (!Failed() && !SendPiece(piece)) failed_.store(true, std::memory_order_release);
      // The piece comes back as a queue of the program's: its lines, read on
      // this core, are let go, so that the program's writes need not take
      // each one back from here.
      DropFromCaches(piece.data(), piece.size());
      piece.clear();
      next_ = (next_ + 1) % kPieces;
      pending_.fetch_sub(1, std::memory_order_release);
      Post(fromWriter_);
    }
  }
}

bool BackgroundWriter::SendPiece(const ByteBuffer& piece) {
  size_t done = 0;
  while (done < piece.size()) {
    const char* data = piece.data() + done;
    const size_t len = piece.size() - done;
    const ssize_t n = socket_ ? send(fd_, data, len, MSG_NOSIGNAL) : write(fd_, data, len);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Wait for room; a line that takes nothing for the stall time is as
      // good as hung up. A notice taken meanwhile cuts the wait short, and
      // the stall time still counts from its start.
      pollfd p{fd_, POLLOUT, 0};
      const int64_t deadline = MonotonicMillis() + stallMs_;
      int rc;
      for (;;) {
        const int64_t left = deadline - MonotonicMillis();
        rc = poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0)));
        if (rc >= 0 || errno != EINTR) break;
      }
      if (rc <= 0 || (p.revents & POLLOUT) == 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace korvel::platform
