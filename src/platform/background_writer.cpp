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
  busy_.store(false);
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
  WaitIdle();
  if (Failed()) {
    queue.clear();
    return;
  }
  std::swap(piece_, queue);
  queue.clear();
  // The thread is woken now: not on this CPU, where it would take the CPU
  // from the program while it sends.
  sharing_.KeepOff(thread_);
  busy_.store(true, std::memory_order_release);
  Post(toWriter_);
}

void BackgroundWriter::WaitIdle() {
  while (busy_.load(std::memory_order_acquire)) {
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
  piece_.clear();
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
    if (!busy_.load(std::memory_order_acquire)) continue;
    if (!Failed() && !SendPiece()) failed_.store(true, std::memory_order_release);
    // The piece comes back as the program's next queue: its lines, read on
    // this core, are let go, so that the program's writes need not take each
    // one back from here.
    DropFromCaches(piece_.data(), piece_.size());
    piece_.clear();
    busy_.store(false, std::memory_order_release);
    Post(fromWriter_);
  }
}

bool BackgroundWriter::SendPiece() {
  size_t done = 0;
  while (done < piece_.size()) {
    const char* data = piece_.data() + done;
    const size_t len = piece_.size() - done;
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
