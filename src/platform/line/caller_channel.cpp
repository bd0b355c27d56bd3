#include "platform/line/caller_channel.h"

#include "platform/os/exit_chain.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/os/clock.h"

namespace korvel::platform {

namespace {

// Queue size that triggers a write. A socket or pipe takes large pieces
// at once; a serial line sends a piece in seconds at a low speed, and the
// door looks at the caller's keys (an abort) only between pieces.
constexpr size_t kOutputChunk = 256 * 1024;
constexpr size_t kDeviceChunk = 1024;
constexpr int kDrainMs = 10000;  // longest wait for the line to empty
// A look for a key that does not wait reads the line at most this often:
// a key is seen that much later at worst, a look costs no system call.
constexpr int64_t kLookMs = 10;
// What a line brings just after a child program ended (the last bytes of a
// transfer, a terminal's answer to it) is not the caller's keys: it is
// dropped until the line has been quiet this long, for so long at most.
constexpr int kAfterChildQuietMs = 500;
constexpr int kAfterChildMostMs = 3000;
constexpr int kDcdLookMs = 100;  // how often a serial line's DCD is looked at meanwhile
constexpr size_t kReadPiece = 4096;  // what one read takes at most

// Counts SIGWINCH: the size of the terminal the door runs on changed. The
// handler only counts; the size is read when it is asked for.
std::atomic<uint32_t> gWindowChanges{0};

void OnWindowChange(int) { gWindowChanges.fetch_add(1, std::memory_order_relaxed); }

void WatchWindowChanges() {
  struct sigaction current{};
  if (sigaction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler == OnWindowChange) return;
  struct sigaction sa{};
  sa.sa_handler = OnWindowChange;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

// A window height that can be a page length.
constexpr int kFewestRows = 2, kMostRows = 255;

// Errors that mean the other side is gone, not a passing condition.
bool IsHangupError(int err) {
  return err == EPIPE || err == ECONNRESET || err == EIO || err == ENOTCONN ||
         err == ENXIO || err == EBADF || err == ETIMEDOUT || err == ESHUTDOWN;
}

// Raw byte line without touching speed, character size or parity: the host
// set those up for the caller.
void MakeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace

CallerChannel::~CallerChannel() { Close(); }

bool CallerChannel::Open(int port) {
  Close();
  // A caller who hangs up must not kill the door in the middle of a write.
  signal(SIGPIPE, SIG_IGN);
  const LineSetting setting = LineSettingOf(port);
  openError_.clear();
  if (!setting.error.empty()) {
    openError_ = setting.name + ": " + setting.error;
    return false;
  }
  int fd = -1;
  Kind kind = Kind::kOther;
  if (setting.fd >= 0) {
    if (fcntl(setting.fd, F_GETFD) < 0) {
      openError_ = setting.name + ": descriptor " + std::to_string(setting.fd) + " is not open (" +
                   std::strerror(errno) + ")";
      return false;
    }
    fd = setting.fd;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) kind = Kind::kSocket;
  } else {
    // Opened without waiting for a carrier; a program the line is lent to
    // gets it blocking, as it would open it itself.
    fd = open(setting.line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      openError_ = setting.name + ": " + std::strerror(errno);
      return false;
    }
    kind = Kind::kDevice;
  }
  name_ = setting.line;
  telnet_ = setting.telnet;
  charset_ = setting.charset;
  utf8_ = charset_ == Charset::kUtf8;
  return Attach(fd, kind);
}

bool CallerChannel::Attach(int fd, Kind kind) {
  fd_ = fd;
  kind_ = kind;
  const int flags = fcntl(fd, F_GETFL);
  foundFlags_ = flags < 0 ? 0 : (kind == Kind::kDevice ? flags & ~O_NONBLOCK : flags);
  foundReadLimit_ = {};
  socklen_t size = sizeof foundReadLimit_;
  if (kind == Kind::kSocket) getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &foundReadLimit_, &size);
  chunk_ = kind == Kind::kDevice || isatty(fd) == 1 ? kDeviceChunk : kOutputChunk;
  carrier_ = true;
  hasDcd_ = false;
  lent_ = relayLent_ = false;
  terminal_ = isatty(fd) == 1;
  windowRows_ = 0;
  if (terminal_) WatchWindowChanges();
  out_.clear();
  in_.clear();
  inPos_ = 0;
  filter_.Reset();
  utf8Out_.Reset();
  utf8In_.Reset();
  options_.Reset();
  if (telnet_) {
    // Character mode: the offers go out with the door's first bytes.
    answers_.clear();
    options_.Offer(answers_);
    out_.append(answers_);
  }
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    foundTermios_ = new termios(t);
    // Only a real serial port answers the modem-status request; a pty cannot.
    int bits = 0;
    hasDcd_ = ioctl(fd, TIOCMGET, &bits) == 0;
  }
  MakeOurs();
  return true;
}

void CallerChannel::MakeOurs() {
  if (foundTermios_ != nullptr) {
    termios t = *foundTermios_;
    MakeRaw(t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  // A socket is left blocking, so that a wait is one read with a time
  // limit; its other reads and writes are made not to wait (MSG_DONTWAIT).
  // Any other line is made non-blocking.
  const int flags = fcntl(fd_, F_GETFL);
  const int wanted = kind_ == Kind::kSocket ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  if (flags >= 0 && flags != wanted) fcntl(fd_, F_SETFL, wanted);
  // readLimitMs_ is left as it is: after Lend, GiveBack put the host's
  // receive timeout back and said so; a relay leaves the door's in place,
  // which the close must still undo.
  // What came before is read at the next look.
  readDue_ = true;
  // A child that had the terminal may have seen its size change.
  ReadTerminalSize();
}

void CallerChannel::ReadTerminalSize() {
  if (!terminal_ || fd_ < 0) return;
  resizeSeen_ = gWindowChanges.load(std::memory_order_relaxed);
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0) TakeWindowRows(ws.ws_row);
}

void CallerChannel::TakeWindowRows(int rows) {
  if (rows >= kFewestRows && rows <= kMostRows) windowRows_ = rows;
}

int CallerChannel::WindowRows() {
  if (terminal_ && !lent_ && gWindowChanges.load(std::memory_order_relaxed) != resizeSeen_) ReadTerminalSize();
  return windowRows_;
}

void CallerChannel::GiveBack() {
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && flags != foundFlags_) fcntl(fd_, F_SETFL, foundFlags_);
  if (kind_ == Kind::kSocket && readLimitMs_ != -1) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &foundReadLimit_, sizeof foundReadLimit_);
    readLimitMs_ = -1;
  }
  if (foundTermios_ != nullptr) tcsetattr(fd_, TCSANOW, foundTermios_);
}

bool CallerChannel::IsOpen() const { return fd_ >= 0; }

std::string CallerChannel::Identification() const {
  return "KORVEL serial layer 1.00 on " + (name_.empty() ? std::string("nothing") : name_);
}

void CallerChannel::Lost() {
  carrier_ = false;
  out_.clear();
}

void CallerChannel::Send(std::string_view bytes) {
  if (fd_ < 0 || !carrier_ || bytes.empty()) return;
  if (utf8_ && !telnet_) {
    utf8Out_.Translate(bytes, out_);
    if (out_.size() >= chunk_) Flush();
    return;
  }
  if (utf8_) {
    translated_.clear();
    utf8Out_.Translate(bytes, translated_);
    bytes = translated_;
  }
  if (telnet_) {
    escaped_.clear();
    TelnetFilter::Output(bytes, escaped_);
    out_.append(escaped_);
  } else {
    out_.append(bytes);
  }
  if (out_.size() >= chunk_) Flush();
}

bool CallerChannel::WaitWritable(int timeoutMs) {
  pollfd p{fd_, POLLOUT, 0};
  for (;;) {
    int rc;
    {
      SignalSafeWait safe;
      rc = poll(&p, 1, timeoutMs);
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    // POLLHUP alone means the peer hung up; with POLLOUT the write will tell.
    return (p.revents & POLLOUT) != 0;
  }
}

void CallerChannel::Flush() {
  ServiceStopRequest();
  // A lent line is the child's: the queue waits for the line to come back.
  if (lent_) return;
  size_t done = 0;
  while (fd_ >= 0 && carrier_ && done < out_.size()) {
    const char* data = out_.data() + done;
    const size_t len = out_.size() - done;
    ssize_t n = (kind_ == Kind::kSocket) ? send(fd_, data, len, MSG_NOSIGNAL | MSG_DONTWAIT)
                                          : write(fd_, data, len);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A slow line: wait for room, but a line that takes nothing for the
      // stall time is as good as hung up.
      if (!WaitWritable(stallMs_)) Lost();
      continue;
    }
    Lost();
  }
  out_.clear();
}

void CallerChannel::Drain() {
  Flush();
  if (fd_ < 0 || !carrier_ || lent_) return;
  // What follows a drain is a look at whether the caller is still there
  // (or a child's run): the next look reads the line, whenever it was read.
  readDue_ = true;
  const int64_t until = MonotonicMillis() + kDrainMs;
  if (kind_ == Kind::kSocket || foundTermios_ != nullptr) {
    // Bytes still in the kernel's queue for the line (TIOCOUTQ and SIOCOUTQ
    // are the same request).
    int pending = 0;
    while (ioctl(fd_, kind_ == Kind::kSocket ? SIOCOUTQ : TIOCOUTQ, &pending) == 0 &&
           pending > 0 && MonotonicMillis() < until) {
      pollfd p{fd_, 0, 0};
      {
        SignalSafeWait safe;
        poll(&p, 1, 10);  // nothing to wait on for an empty queue but time
      }
      if ((p.revents & (POLLHUP | POLLERR)) != 0) return;
    }
    return;
  }
  WaitWritable(kDrainMs);
}

bool CallerChannel::ReadDue() const {
  if (readDue_) return true;
  const int64_t now = CoarseMillis();
  return now - lastRead_ >= kLookMs || now < lastRead_;
}

ssize_t CallerChannel::ReadSome(char* buf, size_t size, bool wait) {
  if (kind_ == Kind::kSocket) return recv(fd_, buf, size, wait ? 0 : MSG_DONTWAIT);
  return read(fd_, buf, size);
}

bool CallerChannel::Took(const char* buf, ssize_t n, size_t asked) {
  if (n > 0) {
    TakeIn(std::string_view(buf, static_cast<size_t>(n)));
    // A short read took all there was; a hang-up right behind the data is
    // found by the next read.
    readDue_ = static_cast<size_t>(n) == asked;
    return true;
  }
  if (n == 0) {
    Lost();  // end of file: the caller is gone
    return true;
  }
  if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
    Lost();
    return true;
  }
  return false;
}

void CallerChannel::Fill() {
  if (fd_ < 0 || !carrier_ || lent_) return;
  if (inPos_ >= in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  if (!ReadDue()) return;
  lastRead_ = CoarseMillis();
  readDue_ = false;
  char buf[kReadPiece];
  do {
    const ssize_t n = ReadSome(buf, sizeof buf, false);
    if (!Took(buf, n, sizeof buf) && n < 0 && errno == EINTR) readDue_ = true;
  } while (readDue_ && carrier_);
  readDue_ = false;
}

bool CallerChannel::Wait(int consoleFd, int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  if (fd_ < 0 || !carrier_ || lent_) return WaitForInput(consoleFd, timeoutMs);
  if (consoleFd >= 0 || kind_ != Kind::kSocket || hasDcd_ || timeoutMs == 0 || !LimitRead(timeoutMs)) {
    // Two sources, or a line that cannot be read with a time limit: wait
    // for either in poll(); what came on the line is read at the next look
    // (POLLHUP and POLLERR count: the look finds the hang-up).
    pollfd fds[2] = {{fd_, POLLIN, 0}, {consoleFd, POLLIN, 0}};
    int rc;
    {
      SignalSafeWait safe;
      rc = poll(fds, consoleFd >= 0 ? 2 : 1, timeoutMs);
    }
    if (rc <= 0) return false;
    if (fds[0].revents != 0) readDue_ = true;
    return true;
  }
  // A socket alone: the wait is the read, with the time limit as its
  // receive timeout.
  char buf[kReadPiece];
  ssize_t n;
  {
    SignalSafeWait safe;
    n = ReadSome(buf, sizeof buf, true);
  }
  lastRead_ = CoarseMillis();
  return Took(buf, n, sizeof buf);
}

bool CallerChannel::LimitRead(int ms) {
  // Set only now and then: a limit set before serves while it ends the
  // wait no later than asked and no sooner than half of it, as the
  // largest power of two of milliseconds within the wait does.
  if (readLimitMs_ > 0 && readLimitMs_ <= ms && 2 * readLimitMs_ > ms) return true;
  int limit = 1;
  while (2 * limit <= ms) limit *= 2;
  const timeval tv{limit / 1000, static_cast<suseconds_t>(limit % 1000) * 1000};
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  readLimitMs_ = limit;
  return true;
}

void CallerChannel::TakeIn(std::string_view bytes) {
  if (telnet_) {
    commands_.clear();
    filtered_.clear();
    filter_.Input(bytes, filtered_, &commands_);
    bytes = filtered_;
    if (WindowSize size; filter_.TakeWindowSize(size)) TakeWindowRows(size.Rows);
    if (!commands_.empty()) {
      // Answered with the next bytes the door sends.
      answers_.clear();
      for (size_t i = 0; i + 1 < commands_.size(); i += 2)
        options_.Answer(static_cast<uint8_t>(commands_[i]), static_cast<uint8_t>(commands_[i + 1]), answers_);
      out_.append(answers_);
    }
  }
  if (utf8_) {
    utf8In_.Translate(bytes, in_);
  } else {
    in_.append(bytes);
  }
}

bool CallerChannel::InputReady() {
  if (inPos_ < in_.size()) return true;
  Fill();
  return inPos_ < in_.size();
}

bool CallerChannel::Quiet() const { return fd_ >= 0 && carrier_ && !lent_ && !hasDcd_ && !ReadDue(); }

int CallerChannel::BufferedByte() {
  if (inPos_ >= in_.size()) return -1;
  return static_cast<uint8_t>(in_[inPos_++]);
}

int CallerChannel::ReadByte() {
  if (!InputReady()) return -1;
  return static_cast<uint8_t>(in_[inPos_++]);
}

void CallerChannel::PurgeInput() {
  if (lent_) return;
  if (fd_ >= 0 && foundTermios_ != nullptr) tcflush(fd_, TCIFLUSH);
  readDue_ = true;
  Fill();  // whatever is still readable (a socket has no input queue to flush)
  in_.clear();
  inPos_ = 0;
}

bool CallerChannel::Carrier() {
  if (fd_ < 0 || !carrier_) return false;
  if (lent_) return carrier_;
  if (hasDcd_) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
      if ((bits & TIOCM_CAR) == 0) Lost();
      return carrier_;
    }
    if (IsHangupError(errno)) Lost();
    return carrier_;
  }
  // A read finds a hang-up as it finds input (end of file, or the error of
  // a line that is gone); the look's own rule says how often.
  Fill();
  return carrier_;
}

void CallerChannel::SetDtr(bool raise) {
  if (fd_ < 0 || lent_) return;
  if (kind_ == Kind::kDevice) {
    int bits = TIOCM_DTR;
    if (ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bits) == 0) return;
  }
  if (raise) return;  // only a modem line can be brought back up
  // No DTR to drop: hang up by ending the connection itself.
  Flush();
  if (kind_ == Kind::kSocket) {
    shutdown(fd_, SHUT_RDWR);
    Lost();
  } else {
    Close();
  }
}

bool CallerChannel::TakeCursorReport(int& row, int& col) {
  // ESC [ row ; column R, anywhere among the keys typed meanwhile.
  for (size_t at = in_.find("\x1b[", inPos_); at != std::string::npos; at = in_.find("\x1b[", at + 1)) {
    size_t i = at + 2;
    int numbers[2] = {0, 0};
    int n = 0;
    bool digits = false;
    for (; i < in_.size() && n < 2; ++i) {
      const char c = in_[i];
      if (c >= '0' && c <= '9' && numbers[n] < 10000) {
        numbers[n] = numbers[n] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && n == 0 && digits) {
        ++n;
        digits = false;
      } else {
        if (c == 'R' && n == 1 && digits) n = 2;
        break;
      }
    }
    if (n != 2) continue;
    in_.erase(at, i + 1 - at);
    row = numbers[0];
    col = numbers[1];
    return true;
  }
  return false;
}

bool CallerChannel::DetectUtf8(int timeoutMs) {
  if (fd_ < 0 || lent_) return utf8_;
  utf8_ = false;
  // U+2820: one column on a UTF-8 terminal; its three bytes, none of them a
  // C1 control, are three PC glyphs on a CP437 one.
  Send("\x1b[6n\xE2\xA0\xA0\x1b[6n");
  Flush();
  int rows[2] = {0, 0}, cols[2] = {0, 0};
  int reports = 0;
  const int64_t until = MonotonicMillis() + timeoutMs;
  while (reports < 2 && carrier_) {
    if (TakeCursorReport(rows[reports], cols[reports])) {
      ++reports;
      continue;
    }
    const int64_t left = until - MonotonicMillis();
    if (left <= 0) break;
    Wait(-1, static_cast<int>(left));
    Fill();
    Flush();  // answers to the client's negotiation
  }
  const int moved = reports == 2 && rows[0] == rows[1] ? cols[1] - cols[0] : 3;
  if (reports >= 1) {
    // Back to where the character began, blanked.
    const std::string there = "\x1b[" + std::to_string(rows[0]) + ";" + std::to_string(cols[0]) + "H";
    Send(there + std::string(static_cast<size_t>(moved > 0 && moved <= 3 ? moved : 3), ' ') + there);
  } else {
    Send("\b\b\b   \b\b\b");
  }
  utf8_ = moved >= 1 && moved < 3;
  return utf8_;
}

void CallerChannel::Lend() {
  if (fd_ < 0 || lent_) return;
  if (carrier_) Drain();
  // Input read ahead is the door's: the child reads the line itself.
  lent_ = true;
  GiveBack();
}

void CallerChannel::LendToRelay() {
  if (fd_ < 0 || lent_) return;
  if (carrier_) Drain();
  lent_ = true;
  relayLent_ = true;
  // The relay reads and writes in poll(): a socket must not block it.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

void CallerChannel::TakeBack() {
  if (fd_ < 0 || !lent_) return;
  lent_ = false;
  relayLent_ = false;
  MakeOurs();
  filter_.Reset();
  utf8In_.Reset();
  DropUntilQuiet(kAfterChildQuietMs, kAfterChildMostMs);
}

void CallerChannel::DropUntilQuiet(int quietMs, int mostMs) {
  PurgeInput();
  const int64_t start = MonotonicMillis();
  int64_t quietSince = start;
  while (fd_ >= 0 && carrier_) {
    if (hasDcd_ && !Carrier()) return;
    const int64_t left = std::min(quietSince + quietMs, start + mostMs) - MonotonicMillis();
    if (left <= 0) return;
    pollfd p{fd_, POLLIN, 0};
    int rc;
    {
      SignalSafeWait safe;
      rc = poll(&p, 1, static_cast<int>(hasDcd_ ? std::min<int64_t>(left, kDcdLookMs) : left));
    }
    if (rc < 0 && errno != EINTR) return;
    if (rc <= 0) continue;
    // Read and thrown away; a hang-up among it ends the wait. Telnet
    // commands are still answered.
    readDue_ = true;
    Fill();
    in_.clear();
    inPos_ = 0;
    Flush();
    quietSince = MonotonicMillis();
  }
}

void CallerChannel::Close() {
  if (fd_ >= 0) {
    if (lent_ && !relayLent_) {
      lent_ = false;  // the child has the line as it was found already
    } else {
      lent_ = relayLent_ = false;
      if (carrier_) Flush();
      GiveBack();
    }
    close(fd_);
  }
  delete foundTermios_;
  foundTermios_ = nullptr;
  fd_ = -1;
  kind_ = Kind::kNone;
  carrier_ = false;
  hasDcd_ = false;
  telnet_ = false;
  terminal_ = false;
  windowRows_ = 0;
  utf8_ = false;
  charset_ = Charset::kCp437;
  out_.clear();
  in_.clear();
  inPos_ = 0;
  filter_.Reset();
}

void CallerChannel::RestoreAsFound() {
  if (fd_ >= 0 && (!lent_ || relayLent_)) GiveBack();
}

bool WaitForInput(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (timeoutMs < 0) timeoutMs = 0;
  int rc;
  {
    SignalSafeWait safe;
    rc = poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, timeoutMs);
  }
  // POLLHUP and POLLERR count as ready: the caller must look and find the
  // hang-up rather than wait on.
  return rc > 0;
}

}  // namespace korvel::platform
