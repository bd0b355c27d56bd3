#include "platform/line/line_relay.h"

#include <errno.h>
#include <unistd.h>

#include "platform/os/exit_chain.h"

namespace korvel::platform {

namespace {

constexpr size_t kPiece = 64 * 1024;
// Rounds of what a program wrote just before it ended; a program that left
// something behind still writing to its end is not waited for beyond them.
constexpr int kFinishRounds = 64;

bool Passing(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

}  // namespace

LineRelay::LineRelay(int lineFd, int childFd, bool telnet)
    : lineFd_(lineFd), childFd_(childFd), telnet_(telnet) {}

void LineRelay::Want(pollfd& line, pollfd& child) const {
  const bool lineQueued = toLineAt_ < toLine_.size();
  const bool childQueued = toChildAt_ < toChild_.size();
  line = pollfd{lineGone_ ? -1 : lineFd_, 0, 0};
  // A peer that closed its side of a socket is gone, whatever is queued.
  line.events = static_cast<short>(POLLRDHUP | (childQueued ? 0 : POLLIN) | (lineQueued ? POLLOUT : 0));
  child = pollfd{childClosed_ ? -1 : childFd_, 0, 0};
  child.events = static_cast<short>((lineQueued ? 0 : POLLIN) | (childQueued ? POLLOUT : 0));
}

size_t LineRelay::ReadFrom(int fd, bool fromLine) {
  char buf[kPiece];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) {
    // End of file of a socket, EIO of a pty nobody holds open any more.
    if (n == 0 || !Passing(errno)) (fromLine ? lineGone_ : childClosed_) = true;
    return 0;
  }
  const std::string_view got(buf, static_cast<size_t>(n));
  std::string& queue = fromLine ? toChild_ : toLine_;
  size_t& at = fromLine ? toChildAt_ : toLineAt_;
  if (at >= queue.size()) {
    queue.clear();
    at = 0;
  }
  if (!telnet_)
    queue.append(got);
  else if (fromLine)
    filter_.Input(got, queue);
  else
    TelnetFilter::Output(got, queue);
  return got.size();
}

void LineRelay::WriteLine() {
  while (!lineGone_ && toLineAt_ < toLine_.size()) {
    const ssize_t n = ::write(lineFd_, toLine_.data() + toLineAt_, toLine_.size() - toLineAt_);
    if (n > 0) {
      toLineAt_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && Passing(errno)) return;
    lineGone_ = true;
  }
}

void LineRelay::WriteChild() {
  while (!childClosed_ && toChildAt_ < toChild_.size()) {
    const ssize_t n = ::write(childFd_, toChild_.data() + toChildAt_, toChild_.size() - toChildAt_);
    if (n > 0) {
      toChildAt_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && Passing(errno)) return;
    // The program reads no more: the caller's keys have nowhere to go.
    toChild_.clear();
    toChildAt_ = 0;
    return;
  }
}

void LineRelay::Move(const pollfd& line, const pollfd& child) {
  if (line.fd >= 0 && (line.revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) {
    ReadFrom(lineFd_, true);
    if ((line.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) lineGone_ = true;
  }
  if (child.fd >= 0 && (child.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) ReadFrom(childFd_, false);
  WriteChild();
  WriteLine();
}

void LineRelay::Finish(int stallMs) {
  for (int round = 0; round < kFinishRounds && !lineGone_; ++round) {
    size_t got = 0;
    while (!childClosed_ && toLine_.size() - toLineAt_ < 4 * kPiece) {
      const size_t n = ReadFrom(childFd_, false);
      if (n == 0) break;  // nothing more waiting
      got += n;
    }
    while (!lineGone_ && toLineAt_ < toLine_.size()) {
      WriteLine();
      if (toLineAt_ >= toLine_.size() || lineGone_) break;
      pollfd p{lineFd_, POLLOUT, 0};
      int rc;
      {
        SignalSafeWait safe;
        rc = ::poll(&p, 1, stallMs);
      }
      if (rc == 0) lineGone_ = true;  // takes nothing: as good as hung up
      if (rc > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) lineGone_ = true;
    }
    if (got == 0 || childClosed_) break;
  }
}

}  // namespace korvel::platform
