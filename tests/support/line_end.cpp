/*
 * Sends on a descriptor and collects what comes back until an awaited text turns up. WaitFor
 * appends to bytes_ and searches from mark_, so successive waits find texts in the order they
 * came.
 */
#include "support/line_end.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace korvel::testing {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool LineEnd::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; the rest goes round again.
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool LineEnd::WaitFor(std::string_view text, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // The search comes before the checks for time and closing, so a text already received is found
    // even on a closed line.
    const size_t found = mark_ <= bytes_.size() ? bytes_.find(text, mark_) : std::string::npos;
    if (found != std::string::npos) {
      mark_ = found + text.size();
      return true;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    // Both a timeout and a poll error lead back to the deadline check above.
    if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000))) <= 0) continue;
    // One read only: poll said it will not block, whatever the descriptor's mode.
    char buf[65536];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0)
      bytes_.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      closed_ = true;
  }
}

}  // namespace korvel::testing
