#include "platform/line/child_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/line/line_relay.h"
#include "platform/os/clock.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"

extern char** environ;

namespace korvel::platform {

namespace {

constexpr int kHangUpGraceMs = 3000;  // a hung-up program's time to end on SIGHUP
constexpr int kExitGraceMs = 1000;    // the same when the door itself is ending
constexpr int kFinishStallMs = 10000; // the program's last output to a line that takes nothing
constexpr int kCarrierLookMs = 1000;  // how often a serial line's DCD is looked at

// The program running now, for the exit chain: a door that ends while it
// runs ends it too. A child in a session of its own is ended with its
// whole process group.
pid_t gRunning = -1;
bool gRunningGroup = false;
bool gHooked = false;

bool ChildGone(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == pid || (r < 0 && errno == ECHILD);
}

void Signal(pid_t pid, bool group, int sig) { ::kill(group ? -pid : pid, sig); }

// SIGHUP as a modem hang-up gives it, then SIGKILL after the grace time.
void EndChild(pid_t pid, bool group, int pidfd, int graceMs) {
  Signal(pid, group, SIGHUP);
  Signal(pid, group, SIGCONT);
  const int64_t until = MonotonicMillis() + graceMs;
  while (!ChildGone(pid)) {
    const int64_t left = until - MonotonicMillis();
    if (left <= 0) {
      Signal(pid, group, SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    // Without a pidfd the entry is ignored and the poll only waits a little.
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(pidfd >= 0 || left < 50 ? left : 50));
  }
}

void EndRunningChild() {
  if (gRunning <= 0) return;
  EndChild(gRunning, gRunningGroup, -1, kExitGraceMs);
  gRunning = -1;
}

int DosErrorOfSpawn(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return doserr::kFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return doserr::kAccessDenied;
    case ENOEXEC:
    case ELIBBAD:
      return doserr::kBadFormat;
    default:
      return doserr::kNotEnoughMemory;  // ENOMEM, E2BIG, EAGAIN, EMFILE: no room for it
  }
}

// 0 for a file the door may run, else the DOS error.
int Runnable(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return doserr::kFileNotFound;
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return doserr::kAccessDenied;
  return 0;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string out = cwd;
  if (out.back() != '/') out += '/';
  return out + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

bool SameFile(int a, int b) {
  struct stat sa{}, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<std::string> ChildEnvironment(const ChildRequest& request) {
  std::vector<std::string> env;
  const bool terminal = request.line == ChildLine::kTerminal;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view v(*e);
    // On a terminal of its own the window size is the pty's, not the door's.
    if (terminal && (v.starts_with("TERM=") || v.starts_with("LINES=") || v.starts_with("COLUMNS=")))
      continue;
    env.emplace_back(v);
  }
  if (terminal) env.push_back("TERM=" + request.term);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A new pty for the child: the door keeps the master (non-blocking) and
// names the terminal the child opens as its controlling terminal.
int OpenTerminal(const ChildRequest& request, std::string& slaveName) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return -1;
  }
  slaveName = name;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(request.rows);
  ws.ws_col = static_cast<unsigned short>(request.cols);
  ::ioctl(master, TIOCSWINSZ, &ws);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return master;
}

bool CarrierDropped(int fd) {
  int bits = 0;
  return ::ioctl(fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0;
}

// Keeps SIGINT and SIGQUIT off the door while a program in its process
// group has the terminal (the SysOp's Ctrl-C is the program's).
class ForegroundSignals {
 public:
  explicit ForegroundSignals(bool active) : active_(active) {
    if (!active_) return;
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &int_);
    ::sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~ForegroundSignals() {
    if (!active_) return;
    ::sigaction(SIGINT, &int_, nullptr);
    ::sigaction(SIGQUIT, &quit_, nullptr);
  }
  ForegroundSignals(const ForegroundSignals&) = delete;
  ForegroundSignals& operator=(const ForegroundSignals&) = delete;

 private:
  bool active_;
  struct sigaction int_{}, quit_{};
};

}  // namespace

std::vector<std::string> SplitAtBlanks(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

int FindProgram(std::string_view name, std::string& hostPath) {
  if (name.empty()) return doserr::kFileNotFound;
  const bool placed = name.find_first_of("\\/") != std::string_view::npos ||
                      (name.size() >= 2 && name[1] == ':');
  const std::string here = HostPath(name);
  int error = Runnable(here);
  if (error == 0) {
    hostPath = Absolute(here);
    return 0;
  }
  if (placed) return error;
  // A bare name: along the PATH, as the command interpreter looks.
  for (const std::string& dir : PathDirectories()) {
    const char last = dir.back();
    const std::string candidate = HostPath(dir + (last == '/' || last == '\\' ? "" : "/") + std::string(name));
    const int found = Runnable(candidate);
    if (found == 0) {
      hostPath = Absolute(candidate);
      return 0;
    }
    if (found == doserr::kAccessDenied) error = found;
  }
  return error;
}

namespace {

// How the child is started: every signal at its default, none blocked,
// for a remote caller in a session of its own.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool ownSession) {
    posix_spawnattr_init(&attr_);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The child's descriptors and directory, and the door's end of a relay.
class ChildSide {
 public:
  ChildSide() { posix_spawn_file_actions_init(&actions_); }
  ~ChildSide() {
    posix_spawn_file_actions_destroy(&actions_);
    CloseChildEnd();
    if (relayFd_ >= 0) ::close(relayFd_);
  }
  ChildSide(const ChildSide&) = delete;
  ChildSide& operator=(const ChildSide&) = delete;

  // False when no socket pair or pty could be had.
  bool Prepare(const ChildRequest& request) {
    switch (request.line) {
      case ChildLine::kInherited:
        break;
      case ChildLine::kDirect:
        posix_spawn_file_actions_adddup2(&actions_, request.lineFd, 0);
        posix_spawn_file_actions_adddup2(&actions_, request.lineFd, 1);
        break;
      case ChildLine::kRelayed: {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        relayFd_ = pair[0];
        childEnd_ = pair[1];
        ::fcntl(relayFd_, F_SETFL, ::fcntl(relayFd_, F_GETFL) | O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&actions_, childEnd_, 0);
        posix_spawn_file_actions_adddup2(&actions_, childEnd_, 1);
        break;
      }
      case ChildLine::kTerminal:
        relayFd_ = OpenTerminal(request, slaveName_);
        if (relayFd_ < 0) return false;
        // Opened after setsid: the child's controlling terminal.
        posix_spawn_file_actions_addopen(&actions_, 0, slaveName_.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions_, 0, 1);
        posix_spawn_file_actions_adddup2(&actions_, 0, 2);
        break;
    }
    // Messages written to standard error must not reach the caller's line
    // past the relay (a host may hand the line over as 0, 1 and 2).
    if ((request.line == ChildLine::kDirect || request.line == ChildLine::kRelayed) && SameFile(2, request.lineFd))
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    if (!request.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions_, request.workDir.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return true;
  }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  // The door keeps no copy of the child's end of a socket pair.
  void CloseChildEnd() {
    if (childEnd_ >= 0) ::close(childEnd_);
    childEnd_ = -1;
  }
  int RelayFd() const { return relayFd_; }
  // The door's end closes first on a hang-up: a pty then hangs up as a
  // modem line does.
  void CloseRelay() {
    if (relayFd_ >= 0) ::close(relayFd_);
    relayFd_ = -1;
  }

 private:
  posix_spawn_file_actions_t actions_;
  int relayFd_ = -1, childEnd_ = -1;
  std::string slaveName_;
};

// Waits for the child while relaying its line or watching it for a
// hang-up; a hang-up ends the child. Whether the caller hung up.
bool Supervise(const ChildRequest& request, pid_t pid, bool ownSession, ChildSide& side) {
  int pidfd = -1;
#ifdef SYS_pidfd_open
  pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
  const bool relayed = side.RelayFd() >= 0;
  LineRelay relay(request.lineFd, side.RelayFd(), request.telnet);
  bool hungUp = false;
  int64_t nextCarrierLook = MonotonicMillis() + kCarrierLookMs;
  for (;;) {
    pollfd fds[3];
    fds[0] = pollfd{pidfd, POLLIN, 0};
    if (relayed) {
      relay.Want(fds[1], fds[2]);
    } else {
      // The line is the child's; only its hang-up is the door's business.
      fds[1] = pollfd{request.line == ChildLine::kDirect ? request.lineFd : -1, POLLRDHUP, 0};
      fds[2] = pollfd{-1, 0, 0};
    }
    {
      SignalSafeWait safe;
      ::poll(fds, 3, pidfd >= 0 ? kCarrierLookMs : 50);
    }
    const bool exited = (pidfd < 0 || (fds[0].revents & POLLIN) != 0) && ChildGone(pid);
    if (relayed) {
      relay.Move(fds[1], fds[2]);
      hungUp = hungUp || relay.LineGone();
    } else if (fds[1].fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) {
      hungUp = true;
    }
    if (request.lineHasDcd && MonotonicMillis() >= nextCarrierLook) {
      nextCarrierLook = MonotonicMillis() + kCarrierLookMs;
      hungUp = hungUp || CarrierDropped(request.lineFd);
    }
    if (exited) {
      if (relayed && !hungUp) {
        relay.Finish(kFinishStallMs);
        hungUp = relay.LineGone();
      }
      break;
    }
    if (hungUp) {
      side.CloseRelay();
      EndChild(pid, ownSession, pidfd, kHangUpGraceMs);
      break;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return hungUp;
}

}  // namespace

ChildOutcome RunChild(const ChildRequest& request) {
  ChildOutcome out;
  if (request.argv.empty()) {
    out.dosError = doserr::kFileNotFound;
    return out;
  }
  if (!gHooked) {
    PushExitProc(EndRunningChild);
    gHooked = true;
  }
  const bool ownSession = request.line != ChildLine::kInherited;
  const SpawnAttributes attributes(ownSession);
  ChildSide side;
  if (!side.Prepare(request)) {
    out.dosError = doserr::kNotEnoughMemory;
    return out;
  }
  std::vector<std::string> argv = request.argv, env = ChildEnvironment(request);
  std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
  const ForegroundSignals foreground(!ownSession);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), side.Actions(), attributes.get(), argp.data(), envp.data());
  side.CloseChildEnd();
  if (rc != 0) {
    out.dosError = DosErrorOfSpawn(rc);
    return out;
  }
  gRunning = pid;
  gRunningGroup = ownSession;
  out.hungUp = Supervise(request, pid, ownSession, side);
  gRunning = -1;
  return out;
}

}  // namespace korvel::platform
