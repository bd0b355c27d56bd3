#include "platform/caller_channel.h"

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

#include <cstdlib>
#include <cstring>

namespace korvel::platform {

namespace {

constexpr size_t kOutputChunk = 16 * 1024;  // queue size that triggers a write
constexpr int kStallMs = 30000;             // no progress for this long: the line is dead
constexpr int kDrainMs = 10000;             // longest wait for the line to empty

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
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

// Parses "fd:N"; -1 when the text is not of that form.
int ParseFd(const std::string& spec) {
  if (spec.rfind("fd:", 0) != 0 || spec.size() == 3) return -1;
  int value = 0;
  for (size_t i = 3; i < spec.size(); ++i) {
    if (spec[i] < '0' || spec[i] > '9' || value > 100000) return -1;
    value = value * 10 + (spec[i] - '0');
  }
  return value;
}

}  // namespace

CallerChannel::~CallerChannel() { Close(); }

bool CallerChannel::Open(int port) {
  Close();
  // A caller who hangs up must not kill the door in the middle of a write.
  signal(SIGPIPE, SIG_IGN);
  if (port < 1) port = 1;

  std::string spec;
  const std::string var = "KORVEL_COM" + std::to_string(port);
  if (const char* value = std::getenv(var.c_str()); value != nullptr && *value != '\0') {
    spec = value;
  } else {
    spec = "/dev/ttyS" + std::to_string(port - 1);
  }
  bool telnet = false;
  constexpr std::string_view kTelnet = ",telnet";
  if (spec.size() > kTelnet.size() &&
      std::string_view(spec).substr(spec.size() - kTelnet.size()) == kTelnet) {
    telnet = true;
    spec.resize(spec.size() - kTelnet.size());
  }

  int fd = -1;
  Kind kind = Kind::kOther;
  if (int inherited = ParseFd(spec); inherited >= 0) {
    if (fcntl(inherited, F_GETFD) < 0) return false;
    fd = inherited;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) kind = Kind::kSocket;
  } else {
    fd = open(spec.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    kind = Kind::kDevice;
  }
  name_ = spec;
  telnet_ = telnet;
  return Attach(fd, kind);
}

bool CallerChannel::Attach(int fd, Kind kind) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fd_ = fd;
  kind_ = kind;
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
    TelnetFilter::Output(bytes, out_);
  } else {
    out_.append(bytes);
  }
  if (out_.size() >= kOutputChunk) Flush();
}

bool CallerChannel::WaitWritable(int timeoutMs) {
  pollfd p{fd_, POLLOUT, 0};
  for (;;) {
    int rc = poll(&p, 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    // POLLHUP alone means the peer hung up; with POLLOUT the write will tell.
    if ((p.revents & POLLOUT) != 0) return true;
    return false;
  }
}

void CallerChannel::Flush() {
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
  const int64_t until = NowMs() + kDrainMs;
  if (kind_ == Kind::kSocket || savedTermios_ != nullptr) {
    // Bytes still in the kernel's queue for the line (TIOCOUTQ and SIOCOUTQ
    // are the same request).
    int pending = 0;
    while (ioctl(fd_, kind_ == Kind::kSocket ? SIOCOUTQ : TIOCOUTQ, &pending) == 0 &&
           pending > 0 && NowMs() < until) {
      pollfd p{fd_, 0, 0};
      poll(&p, 1, 10);  // nothing to wait on for an empty queue but time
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
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      if (telnet_) {
        filter_.Input(std::string_view(buf, static_cast<size_t>(n)), in_);
      } else {
        in_.append(buf, static_cast<size_t>(n));
      }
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

bool CallerChannel::InputReady() {
  if (inPos_ < in_.size()) return true;
  Fill();
  return inPos_ < in_.size();
}

int CallerChannel::ReadByte() {
  if (!InputReady()) return -1;
  return static_cast<uint8_t>(in_[inPos_++]);
}

void CallerChannel::PurgeInput() {
  if (fd_ >= 0 && savedTermios_ != nullptr) tcflush(fd_, TCIFLUSH);
  Fill();  // whatever is still readable (a socket has no input queue to flush)
  in_.clear();
  inPos_ = 0;
}

bool CallerChannel::Carrier() {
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
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if ((p.revents & POLLIN) != 0) {
      // Data or the end of it; reading tells which, and keeps the data.
      Fill();
    } else if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      Lost();
    }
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
    if (savedTermios_ != nullptr) tcsetattr(fd_, TCSANOW, savedTermios_);
    close(fd_);
  }
  delete savedTermios_;
  savedTermios_ = nullptr;
  fd_ = -1;
  kind_ = Kind::kNone;
  carrier_ = false;
  hasDcd_ = false;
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
  int rc = poll(n > 0 ? fds : nullptr, n, timeoutMs);
  // POLLHUP and POLLERR count as ready: the caller must look and find the
  // hang-up rather than wait on.
  return rc > 0;
}

}  // namespace korvel::platform
