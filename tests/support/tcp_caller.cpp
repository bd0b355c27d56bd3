/*
 * Plays the caller's side of a TCP connection and runs the door as a background process on the
 * other side. ConnectCaller joins a TcpCaller to a listener and gives the accepted descriptor,
 * which StartDoorOnConnection passes to the child as its input and output. From then on the
 * TcpCaller's Read does the receiving: it feeds the decoded bytes to the screen and to data_,
 * which WaitFor searches.
 */
#include "support/tcp_caller.h"

#include "support/telnet_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace korvel::testing {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// poll with a negative descriptor watches nothing, so this just sleeps.
void Pause(int ms) {
  pollfd none{-1, 0, 0};
  poll(&none, 1, ms);
}

}  // namespace

LoopbackListener::LoopbackListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system pick a free port; getsockname reads back which one, and port_ is set
  // only when all the calls worked.
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return;
  port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

int LoopbackListener::Accept(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, timeoutMs) <= 0) return -1;
  // The descriptor belongs to whoever called; the listener closes only its own.
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

int UnusedLoopbackPort() {
  // The probe closes on return, so the port is free again but not reserved.
  LoopbackListener probe;
  return probe.Port();
}

Background::~Background() {
  if (pid_ > 0 && !ended_) {
    // The child leads its own group after setsid, so the negative id also reaches processes it
    // started that stayed in the group. A child already waited for is left out, since its id may
    // belong to another process by now.
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool Background::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& dir, int in, int out, int err, const std::string& program,
                       const ChildAccount& account) {
  const std::string file = program.empty() ? (argv.empty() ? std::string() : argv[0]) : program;
  // execve wants writable char pointers, hence the copies; they are built before the fork so that
  // the child allocates nothing for them.
  std::vector<std::string> a = argv, e = env;
  std::vector<char*> cargv, cenv;
  for (std::string& s : a) cargv.push_back(s.data());
  cargv.push_back(nullptr);
  for (std::string& s : e) cenv.push_back(s.data());
  cenv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    setsid();  // a group of its own, and no controlling terminal
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    const int fds[3] = {in, out, err};
    int copies[3];
    // All three are copied before any is put in place: with in = 1 and out = 0, a direct dup2 onto
    // 0 would destroy the output before it was copied. The copies also lack the close-on-exec
    // flag.
    for (int i = 0; i < 3; ++i) copies[i] = dup(fds[i] >= 0 ? fds[i] : null);
    for (int i = 0; i < 3; ++i) dup2(copies[i], i);
    // This also closes the copies, so the child holds no second descriptor that would keep a
    // connection open.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The account is taken on after chdir, so the directory is entered with the test's rights. The
    // codes 125, 126 and 127 tell a refused account, a failed chdir and a failed exec apart.
    if (!account.Apply()) _exit(125);
    execve(file.c_str(), cargv.data(), cenv.data());
    _exit(127);
  }
  return pid_ > 0;
}

int Background::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const int64_t deadline = NowMs() + timeoutMs;
  while (!ended_) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      // A death by signal is told as a shell does it: SIGKILL, 9, gives 137.
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // A timeout leaves the child running, and Wait may be called again; with a timeout of 0 it
    // looks just once.
    if (NowMs() >= deadline) return -1;
    Pause(20);  // no pidfd for a child we only wait for now and then
  }
  return code_;
}

int ConnectCaller(LoopbackListener& listener, TcpCaller& caller) {
  if (listener.Port() == 0 || !caller.Connect(listener.Port())) return -1;
  return listener.Accept();
}

bool StartDoorOnConnection(Background& door, TempBbs& bbs, const std::vector<std::string>& args,
                           const std::string& line, int conn) {
  bbs.Write();
  std::vector<std::string> argv{bbs.Program()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto vars = bbs.Environment("");
  if (!line.empty()) vars.emplace_back("KORVEL_COM1", line);
  // If the file cannot be opened, err is negative and Start puts /dev/null in its place.
  const int err = open((bbs.Root() + "/door.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool started = door.Start(argv, ChildEnvironment(vars), bbs.ProgramDir(), conn, conn, err, "", bbs.Account);
  if (err >= 0) close(err);
  // conn is given up here whether or not the start worked. Were it left open, the caller would not
  // see the end of the connection when the door closes its side.
  close(conn);
  return started;
}

TcpCaller::TcpCaller(bool telnet, bool utf8)
    : telnet_(telnet), utf8_(utf8), screen_(std::make_unique<VtScreen>(25, 80)) {}

TcpCaller::~TcpCaller() { Close(); }

bool TcpCaller::Connect(int port, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Set only after connect, which may block. Read relies on it to drain the socket until
      // nothing is left, and SendWire to notice a full one.
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
      return true;
    }
    // A socket whose connect failed is not used again; the next try gets a new one.
    close(fd_);
    fd_ = -1;
    if (NowMs() >= deadline) return false;
    Pause(50);  // the listener is still starting
  }
}

void TcpCaller::SendWire(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // If both sides only wrote, both buffers would fill and neither would get on; reading here
      // makes room for the door.
      Read(50);  // the door may be waiting for us to read
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

void TcpCaller::Send(std::string_view keys) {
  if (!telnet_) {
    SendWire(keys);
    return;
  }
  SendWire(TelnetKeys(keys));
}

void TcpCaller::Read(int timeoutMs) {
  if (fd_ < 0 || eof_) return;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[65536];
  for (;;) {
    const ssize_t got = recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) {
      // 0 means the other side closed. An empty socket or an interrupted call ends only this
      // round, while other errors count as the end.
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) eof_ = true;
      break;
    }
    // wire_ keeps the bytes as they came, data_ what is left after telnet decoding.
    wire_.append(buf, static_cast<size_t>(got));
    std::string data;
    if (telnet_)
      telnetIn_.Decode(std::string_view(buf, static_cast<size_t>(got)), data);
    else
      data.assign(buf, static_cast<size_t>(got));
    data_ += data;
    if (utf8_)
      screen_->FeedUtf8(data);
    else
      screen_->Feed(data);
    // The replies are taken from the screen even when answers_ is off, so they do not pile up and
    // go out later.
    const std::string replies = screen_->TakeReplies();
    if (!replies.empty() && answers_) SendWire(replies);
  }
}

bool TcpCaller::WaitFor(std::string_view text, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    const size_t found = mark_ <= data_.size() ? data_.find(text, mark_) : std::string::npos;
    if (found != std::string::npos) {
      // The mark moves behind the text found, so waiting twice for the same text needs it to come
      // twice.
      mark_ = found + text.size();
      return true;
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0 || eof_ || fd_ < 0) return false;
    Read(static_cast<int>(left < 1000 ? left : 1000));
  }
}

bool TcpCaller::WaitEof(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!eof_ && fd_ >= 0) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    Read(static_cast<int>(left < 1000 ? left : 1000));
  }
  // This is false when our own side was closed before the other's end was seen.
  return eof_;
}

void TcpCaller::Close() {
  if (fd_ >= 0) close(fd_);
  // Resetting the descriptor lets the destructor call Close again without closing a number that
  // may be in use elsewhere by then.
  fd_ = -1;
}

}  // namespace korvel::testing
