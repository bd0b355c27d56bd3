// The test's end of a line it holds as a bare descriptor (the master side
// of a pty, a host's end of a connection): what came on it, a mark, and the
// wait for a text, as DoorProcess and TcpCaller have them. The descriptor
// stays the test's: it is neither closed nor changed here.
#pragma once
#include <string>
#include <string_view>

#include "support/door_process.h"

namespace korvel::testing {

class LineEnd {
 public:
  explicit LineEnd(int fd) : fd_(fd) {}

  // Writes all the bytes; false when the line takes no more.
  bool Send(std::string_view bytes);
  // Waits until the bytes received after the mark contain the text; the
  // mark then moves behind it. False on timeout or when the line closes
  // first.
  bool WaitFor(std::string_view text, int timeoutMs = kWaitMs);

  const std::string& Bytes() const { return bytes_; }
  size_t Mark() const { return mark_; }
  std::string Since(size_t pos) const { return pos < bytes_.size() ? bytes_.substr(pos) : ""; }

 private:
  int fd_;
  bool closed_ = false;
  std::string bytes_;
  size_t mark_ = 0;
};

}  // namespace korvel::testing
