#include "platform/caller_channel.h"

#include "platform/clock.h"
#include "platform/exit_chain.h"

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

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace korvel::platform {

namespace {

// Queue size that triggers a write. A socket or pipe takes large pieces
// at once; a serial line sends a piece in seconds at a low speed, and the
// door looks at the caller's keys (an abort) only between pieces.
constexpr size_t kOutputChunk = 256 * 1024;
constexpr size_t kDeviceChunk = 1024;
// What a queue may hold beyond a full piece: the room asked for the line
// that fills it.
constexpr size_t kQueueSlack = 64 * 1024;
constexpr int kStallMs = 30000;             // no progress for this long: the line is dead
constexpr int kDrainMs = 10000;             // longest wait for the line to empty
constexpr int64_t kLineCheckMs = 10;        // hang-up poll of a line with input notice

// Counts SIGIO notices: input or a hang-up may be waiting on a line with
// asynchronous notice. A line is read only when the count moved since its
// last read, so a look for a key while nothing came is free. Bumped by hand
// where a read must happen anyway (a wait reported input, a purge).
std::atomic<uint32_t> gNotices{1};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

void OnInputNotice(int) { gNotices.fetch_add(1, std::memory_order_relaxed); }

void ForceRead() { gNotices.fetch_add(1, std::memory_order_relaxed); }

int64_t gLastFlagCheckMs = 0;  // last look at the line's descriptor flags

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

// Parses "fd:N"; -1 when the text is not of that form.
int ParseFd(const std::string& setting) {
  if (setting.rfind("fd:", 0) != 0 || setting.size() == 3) return -1;
  int value = 0;
  for (size_t i = 3; i < setting.size(); ++i) {
    if (setting[i] < '0' || setting[i] > '9' || value > 100000) return -1;
    value = value * 10 + (setting[i] - '0');
  }
  return value;
}

// Asks for SIGIO on input and hang-up. Only sockets, pipes and terminals
// deliver it; any other descriptor would take the flag and stay silent.
bool ArmInputNotice(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISSOCK(st.st_mode) && !S_ISFIFO(st.st_mode) && isatty(fd) != 1) return false;
  static bool handlerInstalled = false;
  if (!handlerInstalled) {
    struct sigaction sa{};
    sa.sa_handler = OnInputNotice;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGIO, &sa, nullptr) != 0) return false;
    handlerInstalled = true;
  }
  if (fcntl(fd, F_SETOWN, getpid()) != 0) return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  if ((flags & O_ASYNC) == 0 && fcntl(fd, F_SETFL, flags | O_ASYNC) != 0) return false;
  return (fcntl(fd, F_GETFL) & O_ASYNC) != 0;
}

}  // namespace

CallerChannel::~CallerChannel() { Close(); }

bool CallerChannel::Open(int port) {
  Close();
  // A caller who hangs up must not kill the door in the middle of a write.
  signal(SIGPIPE, SIG_IGN);
  if (port < 1) port = 1;

  std::string setting;
  const std::string var = "KORVEL_COM" + std::to_string(port);
  if (const char* value = std::getenv(var.c_str()); value != nullptr && *value != '\0') {
    setting = value;
  } else {
    setting = "/dev/ttyS" + std::to_string(port - 1);
  }
  bool telnet = false;
  constexpr std::string_view kTelnet = ",telnet";
  if (setting.size() > kTelnet.size() &&
      std::string_view(setting).substr(setting.size() - kTelnet.size()) == kTelnet) {
    telnet = true;
    setting.resize(setting.size() - kTelnet.size());
  }

  int fd = -1;
  Kind kind = Kind::kOther;
  if (int inherited = ParseFd(setting); inherited >= 0) {
    if (fcntl(inherited, F_GETFD) < 0) return false;
    fd = inherited;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) kind = Kind::kSocket;
  } else {
    fd = open(setting.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    kind = Kind::kDevice;
  }
  name_ = setting;
  telnet_ = telnet;
  return Attach(fd, kind);
}

bool CallerChannel::Attach(int fd, Kind kind) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fd_ = fd;
  kind_ = kind;
  chunk_ = kind == Kind::kDevice || isatty(fd) == 1 ? kDeviceChunk : kOutputChunk;
  carrier_ = true;
  hasDcd_ = false;
  out_.clear();
  in_.clear();
  inPos_ = 0;
  filter_.Reset();

  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    savedTermios_ = new termios(t);
    MakeRaw(t);
    tcsetattr(fd, TCSANOW, &t);
    // Only a real serial port answers the modem-status request; a pty cannot.
    int bits = 0;
    hasDcd_ = ioctl(fd, TIOCMGET, &bits) == 0;
  }
  asyncInput_ = ArmInputNotice(fd);
  lastLineCheck_ = CoarseMillis();
  noticeSeen_ = gNotices.load(std::memory_order_relaxed) - 1;  // read what waits already
  if (chunk_ == kOutputChunk) {
    // The queue, the writer's thread and its piece are made ready while the
    // session opens, not page by page while the first long text goes out.
    out_.Prepare(kOutputChunk + kQueueSlack);
    if (writer_.Start(fd_, kind_ == Kind::kSocket, kStallMs, asyncInput_)) writer_.Prepare(kOutputChunk + kQueueSlack);
  }
  return true;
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
  if (telnet_) {
    static std::string escaped;
    escaped.clear();
    TelnetFilter::Output(bytes, escaped);
    out_.append(escaped);
  } else {
    out_.append(bytes);
  }
  if (out_.size() >= chunk_) QueueFull();
}

char* CallerChannel::QueueRoom(size_t n) {
  if (fd_ < 0 || !carrier_ || telnet_) return nullptr;
  return out_.Room(n);
}

void CallerChannel::QueueCommit(const char* end) {
  out_.Commit(end);
  if (out_.size() >= chunk_) QueueFull();
}

void CallerChannel::QueueFull() {
  // A socket or pipe sends its large pieces in the background, so that the
  // next one is built meanwhile; a serial line's small pieces go at once.
  if (chunk_ != kOutputChunk || fd_ < 0 || !carrier_) {
    Flush();
    return;
  }
  ServiceStopRequest();
  ++writes_;
  if (!writer_.Running() && !writer_.Start(fd_, kind_ == Kind::kSocket, kStallMs, asyncInput_)) {
    Flush();
    return;
  }
  writer_.Hand(out_);
  GiveNotices();
  TakeWriterState();
}

// A socket signals room to write as it signals input. While a piece goes
// out, each such notice would interrupt the program as it builds the next;
// the writer's thread is about to wake for that room anyway, and a notice is
// only counted. Keys that come meanwhile are seen a moment later than they
// would be.
void CallerChannel::GiveNotices() {
  if (!asyncInput_ || noticesAway_) return;
  const f_owner_ex owner{F_OWNER_TID, writer_.NoticeThread()};
  noticesAway_ = owner.pid != 0 && fcntl(fd_, F_SETOWN_EX, &owner) == 0;
}

// Once nothing is on its way, a key typed is seen by the next look at once,
// and a notice the thread had not yet counted is read for.
void CallerChannel::TakeNoticesBack() {
  if (!noticesAway_) return;
  noticesAway_ = false;
  fcntl(fd_, F_SETOWN, getpid());
  ForceRead();
}

void CallerChannel::StopWriter() {
  writer_.Stop();
  TakeNoticesBack();
}

void CallerChannel::TakeWriterState() {
  if (writer_.Running() && writer_.Failed() && carrier_) Lost();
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
    if ((p.revents & POLLOUT) != 0) return true;
    return false;
  }
}

void CallerChannel::Flush() {
  ServiceStopRequest();
  if (!out_.empty()) ++writes_;
  if (writer_.Running()) {
    writer_.WaitIdle();  // what was handed over goes first
    TakeNoticesBack();
    TakeWriterState();
  }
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
      // A slow line: wait for room, but a line that takes nothing for this
      // long is as good as hung up.
      if (!WaitWritable(kStallMs)) Lost();
      continue;
    }
    Lost();
  }
  out_.clear();
}

void CallerChannel::Drain() {
  Flush();
  if (fd_ < 0 || !carrier_) return;
  const int64_t until = MonotonicMillis() + kDrainMs;
  if (kind_ == Kind::kSocket || savedTermios_ != nullptr) {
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
  if (fd_ < 0 || !carrier_) return;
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
      if (telnet_) {
        filter_.Input(std::string_view(buf, static_cast<size_t>(n)), in_);
      } else {
        in_.append(buf, static_cast<size_t>(n));
      }
      // With input notice the line is read to its end now: a hang-up right
      // behind the data raised no notice of its own after this read began.
      if (!asyncInput_ && static_cast<size_t>(n) < sizeof buf) return;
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

bool CallerChannel::InputReady() {
  if (inPos_ < in_.size()) return true;
  Fill();
  return inPos_ < in_.size();
}

bool CallerChannel::Quiet() const {
  return fd_ >= 0 && carrier_ && asyncInput_ && !hasDcd_ &&
         gNotices.load(std::memory_order_relaxed) == noticeSeen_;
}

int CallerChannel::BufferedByte() {
  if (inPos_ >= in_.size()) return -1;
  return static_cast<uint8_t>(in_[inPos_++]);
}

size_t CallerChannel::PeekBuffered(char* to, size_t n) const {
  const size_t have = inPos_ < in_.size() ? in_.size() - inPos_ : 0;
  if (n > have) n = have;
  std::memcpy(to, in_.data() + inPos_, n);
  return n;
}

void CallerChannel::SkipBuffered(size_t n) {
  const size_t have = inPos_ < in_.size() ? in_.size() - inPos_ : 0;
  inPos_ += n < have ? n : have;
}

int CallerChannel::ReadByte() {
  if (!InputReady()) return -1;
  return static_cast<uint8_t>(in_[inPos_++]);
}

void CallerChannel::PurgeInput() {
  if (fd_ >= 0 && savedTermios_ != nullptr) tcflush(fd_, TCIFLUSH);
  ForceRead();
  Fill();  // whatever is still readable (a socket has no input queue to flush)
  in_.clear();
  inPos_ = 0;
}

bool CallerChannel::Carrier() {
  TakeWriterState();
  if (fd_ < 0 || !carrier_) return false;
  if (hasDcd_) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
      if ((bits & TIOCM_CAR) == 0) Lost();
      return carrier_;
    }
    if (IsHangupError(errno)) Lost();
    return carrier_;
  }
  // Taken before the poll: a notice that comes during it counts anew.
  const uint32_t notices = gNotices.load(std::memory_order_relaxed);
  if (asyncInput_) {
    // A hang-up raises the notice as input does; the poll is the safety net
    // for lines that end quietly, needed only now and then.
    const int64_t now = CoarseMillis();
    if (notices == noticeSeen_ && now >= lastLineCheck_ && now - lastLineCheck_ < kLineCheckMs)
      return carrier_;
    // A program run on the line (a file transfer) may have changed its
    // flags; looked at about once a second.
    int flags = -1;
    if (now - gLastFlagCheckMs >= 1000 || now < gLastFlagCheckMs) {
      flags = fcntl(fd_, F_GETFL);
      gLastFlagCheckMs = now;
    }
    lastLineCheck_ = now;
    if (flags >= 0 && (flags & (O_ASYNC | O_NONBLOCK)) != (O_ASYNC | O_NONBLOCK)) {
      fcntl(fd_, F_SETOWN, getpid());
      noticesAway_ = false;
      fcntl(fd_, F_SETFL, flags | O_ASYNC | O_NONBLOCK);
      ForceRead();
    }
  }
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if ((p.revents & POLLIN) != 0) {
      // Data or the end of it; reading tells which, and keeps the data.
      ForceRead();
      Fill();
    } else if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      Lost();
    }
  } else if (asyncInput_) {
    // Nothing to read and no hang-up: the notice was for room to write, which
    // a socket signals too. Without this every later look would poll again.
    noticeSeen_ = notices;
  }
  return carrier_;
}

void CallerChannel::SetDtr(bool raise) {
  if (fd_ < 0) return;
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

int CallerChannel::PollFd() const { return fd_; }

void CallerChannel::Close() {
  if (fd_ >= 0) {
    if (carrier_) Flush();
    StopWriter();
    if (savedTermios_ != nullptr) tcsetattr(fd_, TCSANOW, savedTermios_);
    if (asyncInput_) {
      // The descriptor may be the host's as well: no more signals for it.
      const int flags = fcntl(fd_, F_GETFL);
      if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_ASYNC);
    }
    close(fd_);
  }
  delete savedTermios_;
  savedTermios_ = nullptr;
  fd_ = -1;
  kind_ = Kind::kNone;
  carrier_ = false;
  hasDcd_ = false;
  asyncInput_ = false;
  out_.clear();
  in_.clear();
  inPos_ = 0;
  filter_.Reset();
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
