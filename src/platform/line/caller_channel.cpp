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
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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
constexpr int64_t kLineCheckMs = 10;  // hang-up poll of a line with input notice
// What a line brings just after a child program ended (the last bytes of a
// transfer, a terminal's answer to it) is not the caller's keys: it is
// dropped until the line has been quiet this long, for so long at most.
constexpr int kAfterChildQuietMs = 500;
constexpr int kAfterChildMostMs = 3000;
constexpr int kDcdLookMs = 100;  // how often a serial line's DCD is looked at meanwhile

// Counts SIGIO notices: input or a hang-up may be waiting on a line with
// asynchronous notice. A line is read only when the count moved since its
// last read, so a look for a key while nothing came is free. Bumped by hand
// where a read must happen anyway (a wait reported input, a purge). The
// handler's one piece of state, so a variable of the file.
std::atomic<uint32_t> gNotices{1};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

void OnInputNotice(int) { gNotices.fetch_add(1, std::memory_order_relaxed); }

void ForceRead() { gNotices.fetch_add(1, std::memory_order_relaxed); }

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

// Whether a line can raise SIGIO: sockets, pipes and terminals deliver it;
// any other descriptor would take the flag and stay silent.
bool CanNotify(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISSOCK(st.st_mode) && !S_ISFIFO(st.st_mode) && isatty(fd) != 1) return false;
  struct sigaction current{};
  if (sigaction(SIGIO, nullptr, &current) != 0) return false;
  if (current.sa_handler != OnInputNotice) {
    struct sigaction sa{};
    sa.sa_handler = OnInputNotice;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGIO, &sa, nullptr) != 0) return false;
  }
  return true;
}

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
  f_owner_ex owner{};
  if (fcntl(fd, F_GETOWN_EX, &owner) == 0) {
    foundOwnerType_ = owner.type;
    foundOwner_ = owner.pid;
  }
  asyncInput_ = CanNotify(fd);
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
  int wanted = O_NONBLOCK;
  if (asyncInput_) {
    asyncInput_ = fcntl(fd_, F_SETOWN, getpid()) == 0;
    if (asyncInput_) wanted |= O_ASYNC;
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && (flags & wanted) != wanted) fcntl(fd_, F_SETFL, flags | wanted);
  if (asyncInput_) asyncInput_ = (fcntl(fd_, F_GETFL) & O_ASYNC) != 0;
  // What came before the notices were armed is read at the next look.
  ForceRead();
  noticeSeen_ = gNotices.load(std::memory_order_relaxed) - 1;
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
  // No more notices first: the line is the host's or the child's.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && flags != foundFlags_) fcntl(fd_, F_SETFL, foundFlags_);
  const f_owner_ex owner{static_cast<__pid_type>(foundOwnerType_), foundOwner_};
  fcntl(fd_, F_SETOWN_EX, &owner);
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
    ssize_t n = (kind_ == Kind::kSocket) ? send(fd_, data, len, MSG_NOSIGNAL)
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

void CallerChannel::Fill() {
  if (fd_ < 0 || !carrier_ || lent_) return;
  if (inPos_ >= in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  if (asyncInput_) {
    const uint32_t notices = gNotices.load(std::memory_order_relaxed);
    if (notices == noticeSeen_) return;  // nothing arrived since the last read
    // Taken before reading: what comes during the read counts anew.
    noticeSeen_ = notices;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      TakeIn(std::string_view(buf, static_cast<size_t>(n)));
      // A short read took all there was; a hang-up right behind the data is
      // found by the next read, at the latest that of Carrier's safety net.
      if (static_cast<size_t>(n) < sizeof buf) return;
      continue;
    }
    if (n == 0) {
      Lost();  // end of file: the caller is gone
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Lost();
    return;
  }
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

bool CallerChannel::Quiet() const {
  return fd_ >= 0 && carrier_ && !lent_ && asyncInput_ && !hasDcd_ &&
         gNotices.load(std::memory_order_relaxed) == noticeSeen_;
}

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
  ForceRead();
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
  // A hang-up raises the notice as input does, and a read finds it as it
  // finds input (end of file, or the error of a line that is gone); the
  // read without a notice is the safety net for lines that end quietly,
  // needed only now and then.
  if (asyncInput_) {
    const int64_t now = CoarseMillis();
    if (gNotices.load(std::memory_order_relaxed) == noticeSeen_ && now >= lastLineCheck_ &&
        now - lastLineCheck_ < kLineCheckMs)
      return carrier_;
    lastLineCheck_ = now;
  }
  ForceRead();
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

int CallerChannel::PollFd() const { return lent_ ? -1 : fd_; }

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
    WaitForInput(-1, fd_, static_cast<int>(left));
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
    ForceRead();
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
  asyncInput_ = false;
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

bool WaitForInput(int consoleFd, int channelFd, int timeoutMs) {
  pollfd fds[2];
  nfds_t n = 0;
  if (consoleFd >= 0) fds[n++] = pollfd{consoleFd, POLLIN, 0};
  if (channelFd >= 0) fds[n++] = pollfd{channelFd, POLLIN, 0};
  if (timeoutMs < 0) timeoutMs = 0;
  int rc;
  {
    SignalSafeWait safe;
    rc = poll(n > 0 ? fds : nullptr, n, timeoutMs);
  }
  // POLLHUP and POLLERR count as ready: the caller must look and find the
  // hang-up rather than wait on; the next look reads the line whatever the
  // notices say.
  if (rc > 0) ForceRead();
  return rc > 0;
}

}  // namespace korvel::platform
