/*
 * Runs the door as a child process on a scratch BBS and plays the caller at the other end of its
 * line. TempBbs describes the host, writes its files and a link to the binary, and runs programs
 * there to their end. DoorProcess starts the door on a socket pair or a pty and gathers what it
 * sends as text and as a screen. Nothing happens in the background: the line is read and the
 * door's end noticed only while a call such as WaitFor or Drain is under way. Start has to come
 * first, and the destructor kills a door still running.
 */
#include "support/door_process.h"

#include "support/telnet_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace korvel::testing {

namespace {

// Taken from the steady clock, so a change of the system time cannot stretch or cut a deadline.
// Only differences between two values mean anything.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

fixture::UserDescription MakeUser(const std::string& handle, const std::string& name,
                                  std::vector<int> flags, int16_t minutes, uint8_t level) {
  fixture::UserDescription u;
  u.Handle = handle;
  u.RealName = name;
  u.FirstOnDate = "02/14/93";
  u.LastOnDate = kLastCallDate;
  u.Flags = std::move(flags);
  u.MinutesLeft = minutes;
  u.Level = level;
  u.CallCount = 12;
  u.SchemeNumber = 1;
  return u;
}

}  // namespace

std::string BinDir() {
  const char* dir = std::getenv("KORVEL_BIN_DIR");
  // Unset and empty both mean the current directory. The path is made absolute so that it still
  // holds in a child that changes directory and as the target of a link.
  return fs::absolute(dir != nullptr && *dir != '\0' ? dir : ".").string();
}

std::string KorvelBinary() { return BinDir() + "/korvel"; }

// Environment of a child: ours without any setting of the door and
// without what the given values replace, then the given values.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& vars) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("KORVEL_") || v.starts_with("RENEGADE=") || v.starts_with("BBS=") ||
        v.starts_with("TERM=") || v.starts_with("TMUX"))
      continue;
    // The test for '=' right behind the name keeps longer names apart: when HOME is given,
    // "HOME=/root" goes but "HOMEPAGE=x" stays.
    const bool replaced = std::any_of(vars.begin(), vars.end(), [&](const auto& var) {
      return v.size() > var.first.size() && v.starts_with(var.first) && v[var.first.size()] == '=';
    });
    if (!replaced) env.emplace_back(v);
  }
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

namespace {

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged until exec. The callers build these lists before fork, which leaves the child nothing
// to allocate for them.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253;
constexpr unsigned char kSga = 3, kTtype = 24, kNaws = 31;

// A pty whose terminal side is set raw, as a serial port a host hands over.
bool OpenPty(int& master, int& terminal, std::string& path, std::string& error) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    error = std::string("pty: ") + std::strerror(errno);
    return false;
  }
  path = ptsname(master);
  // O_NOCTTY keeps the pty from becoming the test's own controlling terminal. The descriptor stays
  // open in the test until the door first writes; see Received.
  terminal = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (terminal < 0 || tcgetattr(terminal, &t) != 0) {
    error = std::string("pty terminal: ") + std::strerror(errno);
    return false;
  }
  // Without raw mode the terminal would echo the caller's keys, turn CR into LF and hold input
  // back until a line ends.
  cfmakeraw(&t);
  tcsetattr(terminal, TCSANOW, &t);
  return true;
}

// A telnet client's report of its window size: IAC SB NAWS, the width and
// height in two bytes each (255 doubled), IAC SE.
std::string NawsBytes(int columns, int rows) {
  // A size of 255 by 25 gives FF FA 1F, then 00 FF FF 00 19, then FF F0. The 255 is sent twice
  // because a single one would be read as the start of a telnet command.
  std::string bytes{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kNaws)};
  for (int v : {columns >> 8 & 0xFF, columns & 0xFF, rows >> 8 & 0xFF, rows & 0xFF}) {
    bytes.push_back(static_cast<char>(v));
    if (v == kIac) bytes.push_back(static_cast<char>(v));
  }
  bytes.push_back(static_cast<char>(kIac));
  bytes.push_back(static_cast<char>(kSe));
  return bytes;
}

bool SetPtySize(int master, int columns, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  return ioctl(master, TIOCSWINSZ, &ws) == 0;
}

// Same convention as the shell: a child ended by SIGKILL (9) gives 137, so a crash cannot be taken
// for a small exit code.
int WaitStatusToCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// For failure messages: the bytes 1B 41 0D C9 come out as \eA\r\xC9. The loop takes them as
// unsigned, so that values from 128 up reach the hex form instead of turning negative.
std::string Visible(std::string_view bytes) {
  std::string out;
  char buf[8];
  for (unsigned char b : bytes) {
    if (b == 27) {
      out += "\\e";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\b') {
      out += "\\b";
    } else if (b < 32 || b >= 127) {
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// ---------------------------------------------------------------- TempBbs

TempBbs::TempBbs() {
  // Only the description is filled in here. Nothing is on disk until Write, so changes made to
  // Host before the first run still count.
  Host.SysopName = "Mira Holt";
  Host.PausePrompt = "^5[^3Press any key^5]";
  fixture::SchemeDescription scheme;
  scheme.Description = "Standard";
  Host.Schemes.push_back(scheme);
  auto& users = Host.Users;
  users.push_back(MakeUser("Mira", "Mira Holt", {15}, 600, 255));          // kSysopUser
  users.push_back(MakeUser("Zed", "Zed Caller", {15}, 60, 50));            // kAnsiUser
  users.push_back(MakeUser("Ava", "Ava Tarr", {12}, 60, 50));              // kAvatarUser
  users.push_back(MakeUser("Tom", "Tom Plain", {}, 60, 50));               // kTtyUser
  users.push_back(MakeUser("Nill", "Nill Minutes", {15}, 0, 50));          // kNoTimeUser
  users.push_back(MakeUser("Una", "Una Minute", {15}, 1, 50));             // kOneMinuteUser
  users.push_back(MakeUser("Lou", "Lou Level", {15}, 60, 5));              // kLowLevelUser
  fixture::UserDescription fresh = MakeUser("Newt", "Newt Comer", {15}, 60, 50);
  fresh.FirstOnDate = fresh.LastOnDate = kLastCallDate;
  fresh.CallCount = 0;
  users.push_back(fresh);                                                  // kNewUser
}

void TempBbs::Write() {
  // Later calls do nothing, which lets each way of starting a program call Write first. It also
  // means that a change to Host after the first call does not reach the files.
  if (written_) return;
  written_ = true;
  if (!NoHostFiles) {
    std::string failed = fixture::WriteHost(Host, Root());
    if (!failed.empty()) std::fprintf(stderr, "host fixture: %s\n", failed.c_str());
  }
  std::error_code ec;
  fs::create_directories(ProgramDir(), ec);
  // The program directory is the directory of the program's own path, so
  // the door is started through a link that lives there.
  fs::remove(Program(), ec);
  // The target has to be absolute, because a relative one would be looked up from the link's own
  // directory.
  fs::create_symlink(fs::absolute(KorvelBinary()), Program(), ec);
}

std::string TempBbs::TextDir() const {
  return NoHostFiles ? ProgramDir() : fixture::LinuxPath(Host.TextDir, Root());
}
std::string TempBbs::LogDir() const { return NoHostFiles ? ProgramDir() : fixture::LinuxPath(Host.LogDir, Root()); }

void TempBbs::SetEnv(const std::string& name, const std::string& value) {
  for (auto& [n, v] : extraEnv_)
    if (n == name) {
      v = value;
      return;
    }
  extraEnv_.emplace_back(name, value);
}

std::vector<std::pair<std::string, std::string>> TempBbs::Environment(const std::string& now) const {
  std::vector<std::pair<std::string, std::string>> env;
  if (NoHostFiles)
    env.emplace_back("KORVEL_HOST", "dropfile");
  else
    env = fixture::HostEnvironment(Host, Root());
  env.emplace_back("KORVEL_NOW", now.empty() ? Now : now);
  // Values from SetEnv go in last and push out an entry of the same name, KORVEL_NOW included. The
  // old entry is erased because with two of one name a lookup would normally find the earlier.
  for (const auto& kv : extraEnv_) {
    std::erase_if(env, [&](const auto& set) { return set.first == kv.first; });
    env.push_back(kv);
  }
  return env;
}

RunResult TempBbs::Run(const std::vector<std::string>& args, const std::string& now) {
  return RunTool(Program(), args, "", now);
}

RunResult TempBbs::RunTool(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& input, const std::string& now) {
  Write();
  return RunInDirectory(ProgramDir(), Root(), exe, args, input, Environment(now), Account);
}

// Runs a program to its end, with no time limit. Its standard streams are plain files in
// scratchDir, so a program that writes a lot cannot stall on a full pipe while the test only waits
// for it. If fork fails, the result is returned as it was initialised.
RunResult RunInDirectory(const std::string& dir, const std::string& scratchDir, const std::string& exe,
                         const std::vector<std::string>& args, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& vars, const ChildAccount& account) {
  RunResult r;
  std::string inFile = scratchDir + "/run.in", outFile = scratchDir + "/run.out",
              errFile = scratchDir + "/run.err";
  WriteFileBytes(inFile, input);
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = ChildEnvironment(vars);
  std::vector<char*> cargv = CStrings(argv), cenv = CStrings(env);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // The child leaves through _exit, which skips the test's exit handlers and does not flush its
    // buffered output a second time. The codes tell the failed step: 126 for the directory, 125
    // for the account, 127 for exec.
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open(inFile.c_str(), O_RDONLY);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The account is taken on last, so the directory change and the opens above still run as the
    // test's user and under its limit of open files. Only the program itself needs the other
    // user's rights.
    if (!account.Apply()) _exit(125);
    execve(exe.c_str(), cargv.data(), cenv.data());
    _exit(127);
  }
  if (pid < 0) return r;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.ExitCode = WaitStatusToCode(status);
  r.Out = ReadFileBytes(outFile);
  r.Err = ReadFileBytes(errFile);
  std::error_code ec;
  for (const std::string& f : {inFile, outFile, errFile}) fs::remove(f, ec);
  return r;
}

void TempBbs::PrimeStore() {
  // Start-up creates the news files before it looks at the function word;
  // an unknown word then only shows the general help.
  Run({"HELP"}, "1993-01-04 08:00:00");
}

RunResult TempBbs::Post(const std::string& text, const std::vector<std::string>& options,
                        const std::string& now) {
  Write();
  // The counter gives each post a file name of its own. The file has to last only for the run and
  // is removed afterwards.
  std::string name = "ITEM" + std::to_string(++postCount_) + ".TXT";
  WriteProgramFile(name, text);
  std::vector<std::string> args{"POST", name};
  args.insert(args.end(), options.begin(), options.end());
  RunResult r = Run(args, now);
  std::error_code ec;
  fs::remove(ProgramDir() + name, ec);
  return r;
}

std::string TempBbs::ReadProgramFile(const std::string& name) const {
  // The name is joined on without a separator, so ProgramDir() has to end in a slash.
  return ReadFileBytes(ProgramDir() + name);
}

void TempBbs::WriteProgramFile(const std::string& name, std::string_view bytes) const {
  std::error_code ec;
  fs::create_directories(ProgramDir(), ec);
  WriteFileBytes(ProgramDir() + name, bytes);
}

void TempBbs::WriteTextFile(const std::string& name, std::string_view bytes) const {
  std::error_code ec;
  fs::create_directories(TextDir(), ec);
  WriteFileBytes(TextDir() + "/" + name, bytes);
}

std::string TempBbs::Log() const { return ReadFileBytes(LogDir() + "/KORVEL.LOG"); }

// ------------------------------------------------------------ DoorProcess

const char* LineName(LineKind kind) {
  switch (kind) {
    case LineKind::kSocket: return "Socket";
    case LineKind::kTelnet: return "Telnet";
    case LineKind::kSerial: return "Serial";
  }
  return "?";
}

DoorProcess::DoorProcess(TempBbs& bbs, std::vector<std::string> args, LineKind line)
    : bbs_(bbs), args_(std::move(args)), line_(line), screen_(std::make_unique<VtScreen>(25, 80)) {}

DoorProcess::~DoorProcess() {
  // Only a child that has not been reaped yet may be killed: afterwards its number could belong to
  // another process. The wait makes sure the door is gone before its descriptors and scratch files
  // are.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (sock_ >= 0) close(sock_);
  if (hostLine_ >= 0) close(hostLine_);
  if (ptyTerminal_ >= 0) close(ptyTerminal_);
  if (stdinWrite_ >= 0) close(stdinWrite_);
  if (pidfd_ >= 0) close(pidfd_);
}

void DoorProcess::SetWindow(int columns, int rows) {
  windowSet_ = true;
  windowColumns_ = columns;
  windowRows_ = rows;
}

// A telnet caller reports the new size on the line, while a serial one changes the pty. The kernel
// passes a pty's change on only to processes that have it as controlling terminal, which Start
// arranges only if SetWindow was called before it. A plain socket carries no size, so the answer
// is false.
bool DoorProcess::Resize(int columns, int rows) {
  if (line_ == LineKind::kTelnet) {
    SendWire(NawsBytes(columns, rows));
    return true;
  }
  return line_ == LineKind::kSerial && sock_ >= 0 && SetPtySize(sock_, columns, rows);
}

// Has to be called before Start. The function gets the door's end of the socket pair before the
// fork; the descriptor stays ours and is closed in the destructor. A serial line has no such end,
// so nothing is handed over there.
void DoorProcess::KeepHostLine(std::function<void(int)> handOver) {
  keepHostLine_ = true;
  handOver_ = std::move(handOver);
}

bool DoorProcess::Start() {
  bbs_.Write();
  // sv[0] is the caller's end, sv[1] the one the door gets as descriptor 3.
  int sv[2] = {-1, -1};
  // What the door is told about its line: with lineFd_ 3 it is "fd:3" for a socket and
  // "fd:3,telnet" for telnet. For a serial line OpenPty replaces it with the path of the pty,
  // which the door opens itself.
  std::string line = "fd:" + std::to_string(lineFd_);
  if (line_ == LineKind::kSerial) {
    if (!OpenPty(sv[0], ptyTerminal_, line, error_)) return false;
    if (windowSet_ && !SetPtySize(sv[0], windowColumns_, windowRows_)) {
      error_ = std::string("pty size: ") + std::strerror(errno);
      return false;
    }
  } else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    error_ = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  if (keepHostLine_ && handOver_ && sv[1] >= 0) handOver_(sv[1]);
  if (line_ == LineKind::kTelnet) line += ",telnet";
  int inPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> argv{bbs_.Program()};
  argv.insert(argv.end(), args_.begin(), args_.end());
  auto vars = bbs_.Environment("");
  if (lineVariable_) vars.emplace_back("KORVEL_COM1", line);
  std::vector<std::string> env = ChildEnvironment(vars);
  std::vector<char*> cargv = CStrings(argv), cenv = CStrings(env);
  std::string exe = bbs_.Program(), dir = bbs_.ProgramDir();
  std::string outFile = bbs_.Root() + "/door.out", errFile = bbs_.Root() + "/door.err";

  pid_ = fork();
  if (pid_ == 0) {
    setsid();  // no controlling terminal: the console stays headless
    // A sized pty is the door's terminal, whose size changes it is told of.
    if (windowSet_ && ptyTerminal_ >= 0 && ioctl(ptyTerminal_, TIOCSCTTY, 0) != 0) _exit(125);
    if (chdir(dir.c_str()) != 0) _exit(126);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The standard streams are placed before the line, because lineFd_ may be the very number that
    // one of these descriptors has now. The dup2 below would then close it before it was copied.
    dup2(inPipe[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    if (sv[1] == lineFd_)
      fcntl(lineFd_, F_SETFD, 0);  // already there: only close-on-exec goes
    else if (sv[1] >= 0)
      dup2(sv[1], lineFd_);  // dup2 clears close-on-exec on the copy
    // Closes what the test had open, so that the door holds nothing but its streams and its line.
    // On a serial line lineFd_ is closed too.
    for (int fd = 3; fd < 1024; ++fd)
      if (sv[1] < 0 || fd != lineFd_) close(fd);
    if (!bbs_.Account.Apply()) _exit(125);
    execve(exe.c_str(), cargv.data(), cenv.data());
    _exit(127);
  }
  // While any copy of the door's end is open, the caller's end does not see the line close. It is
  // therefore closed here, unless the test asked to keep it as a host would; then the line stays
  // open even after the door has ended.
  if (keepHostLine_)
    hostLine_ = sv[1];
  else if (sv[1] >= 0)
    close(sv[1]);
  close(inPipe[0]);
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    close(sv[0]);
    close(inPipe[1]);
    return false;
  }
  sock_ = sv[0];
  // Held open so that the door's standard input stays silent instead of being at its end.
  stdinWrite_ = inPipe[1];
  // ReadAvailable reads until the line has nothing more, and SendWire must notice a full line.
  // Both rely on EAGAIN and would hang on a blocking descriptor.
  fcntl(sock_, F_SETFL, fcntl(sock_, F_GETFL) | O_NONBLOCK);
#ifdef SYS_pidfd_open
  // This descriptor becomes readable when the door ends, so one poll can wait for the line and for
  // the process. Where the system lacks the call it is -1, and the waits fall back to short
  // intervals.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
  if (line_ == LineKind::kTelnet) {
    // What a telnet client offers as it connects: the door must pass over it.
    const unsigned char offers[] = {kIac, kDo, kSga, kIac, kWill, kNaws};
    const unsigned char terminalType[] = {kIac, kWill, kTtype};
    SendWire(std::string(reinterpret_cast<const char*>(offers), sizeof offers) +
             NawsBytes(windowColumns_, windowRows_) +
             std::string(reinterpret_cast<const char*>(terminalType), sizeof terminalType));
  }
  return true;
}

// Takes keys as the caller types them and encodes them for a telnet line. Bytes that are telnet
// commands already, such as a window report, go straight to SendWire.
void DoorProcess::Send(std::string_view bytes) {
  if (line_ != LineKind::kTelnet) {
    SendWire(bytes);
    return;
  }
  SendWire(TelnetKeys(bytes));
}

void DoorProcess::SendWire(std::string_view bytes) {
  size_t done = 0;
  while (sock_ >= 0 && done < bytes.size()) {
    // A pty is no socket, so it needs write. On a socket MSG_NOSIGNAL turns a line the door has
    // closed into an error, where SIGPIPE would end the whole test program.
    ssize_t n = line_ == LineKind::kSerial
                    ? write(sock_, bytes.data() + done, bytes.size() - done)
                    : send(sock_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ReadAvailable(50);  // the door may be blocked writing to us
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

bool DoorProcess::CheckExited() {
  // A child can be reaped only once, so the first success is remembered and later calls answer
  // from it.
  if (exited_ || pid_ <= 0) return exited_;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exited_ = true;
    exitCode_ = WaitStatusToCode(status);
  }
  return exited_;
}

// Waits until the line or the door stirs, at most timeoutMs, then takes everything the line holds.
// It may return early with nothing new, so callers loop against their own deadline.
void DoorProcess::ReadAvailable(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (sock_ >= 0 && !eof_) fds[n++] = {sock_, POLLIN, 0};
  if (pidfd_ >= 0 && !exited_) fds[n++] = {pidfd_, POLLIN, 0};
  if (n == 0) return;
  if (pidfd_ < 0 && !exited_ && timeoutMs > 50) timeoutMs = 50;  // no pidfd: look at the child often
  int r = poll(fds, static_cast<nfds_t>(n), timeoutMs);
  if (r < 0) return;
  if (sock_ >= 0 && !eof_) {
    char buf[65536];
    for (;;) {
      ssize_t got = read(sock_, buf, sizeof buf);
      if (got > 0) {
        Received(buf, static_cast<size_t>(got));
        continue;
      }
      // A socket reports its end with 0, the pty with an error once its terminal side is closed.
      // Both count as the end; an empty line or an interrupted read does not.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) eof_ = true;
      break;
    }
  }
  CheckExited();
}

void DoorProcess::Received(const char* bytes, size_t n) {
  // The door has its side of a pty open once it writes: from now on the
  // line closes when the door lets go of it.
  if (ptyTerminal_ >= 0) {
    close(ptyTerminal_);
    ptyTerminal_ = -1;
  }
  // wire_ keeps the bytes as they came, while bytes_ and the screen get them without the telnet
  // commands. On other lines the two are the same.
  wire_.append(bytes, n);
  if (line_ != LineKind::kTelnet) {
    bytes_.append(bytes, n);
    screen_->Feed(std::string_view(bytes, n));
    return;
  }
  ReceivedData(TelnetData(bytes, n));
}

void DoorProcess::ReceivedData(const std::string& data) {
  bytes_ += data;
  screen_->Feed(data);
}

std::string DoorProcess::TelnetData(const char* bytes, size_t n) {
  std::string data;
  telnet_.Decode(std::string_view(bytes, n), data);
  return data;
}

// Lets a program such as a file receiver take the caller's place, with its standard input and
// output on the line, and returns its exit code. The answer is -1 if it could not be started or
// ran past timeoutMs. What passes during the transfer does not reach bytes_; only what a relayed
// line brought after it does.
int DoorProcess::RunOnCallerEnd(const std::vector<std::string>& argv, const std::string& dir, int timeoutMs) {
  if (sock_ < 0 || argv.empty()) return -1;
  // The program's end: the caller's socket itself, or a socket pair the
  // test relays to the line.
  const bool relayed = line_ != LineKind::kSocket;
  int pair[2] = {-1, -1};
  if (relayed && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const int programLine = relayed ? pair[1] : sock_;
  const int flags = fcntl(sock_, F_GETFL);
  // The flag belongs to the open socket, which the child shares, so it has to be cleared here and
  // put back at the end.
  if (!relayed) fcntl(sock_, F_SETFL, flags & ~O_NONBLOCK);  // the program reads as from a terminal
  std::vector<std::string> args = argv;
  std::vector<char*> cargv = CStrings(args);
  const std::string errFile = dir + "/program.err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(programLine, 0);
    dup2(programLine, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  if (relayed) {
    close(pair[1]);
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  }
  int code = -1;
  int pidfd = -1;
#ifdef SYS_pidfd_open
  if (pid > 0) pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  std::string toProgram, toDoor, fromProgram, after;
  bool lineOpen = relayed;
  // The receiver's ZFIN header ("**", ZDLE, "B", type 08), and the bytes
  // of the sender's "OO" it may still take once it was sent.
  const std::string zfin = "\x18" "B08";
  // npos until the receiver's ZFIN has been seen; from then on the number of "O" bytes it is still
  // owed, from 2 down to 0. At 0 the line is no longer read here.
  size_t lastBytes = std::string::npos;
  // When the line last brought something after that ZFIN: a line quiet for
  // kLastBytesMs since has lost the "OO" (see below).
  constexpr int64_t kLastBytesMs = 200;
  int64_t lineSince = 0;
  const int64_t deadline = NowMs() + timeoutMs;
  while (pid > 0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      code = WaitStatusToCode(status);
      break;
    }
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    pollfd fds[3] = {{lineOpen ? sock_ : -1, 0, 0}, {relayed ? pair[0] : -1, 0, 0}, {pidfd, POLLIN, 0}};
    // Each side is read only while the buffer it fills is empty. A fast sender is held back by the
    // other side's pace, and the buffers stay small. A descriptor of -1 is skipped by poll.
    fds[0].events = static_cast<short>((toProgram.empty() ? POLLIN : 0) | (toDoor.empty() ? 0 : POLLOUT));
    fds[1].events = static_cast<short>((toDoor.empty() ? POLLIN : 0) | (toProgram.empty() ? 0 : POLLOUT));
    const bool awaitingLast = lastBytes != std::string::npos && lastBytes > 0;
    // While the "OO" is awaited, silence itself is the event and nothing would wake the poll, so
    // it looks again every 20 ms.
    poll(fds, 3, pidfd >= 0 && !awaitingLast ? 1000 : 20);
    char buf[65536];
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = read(sock_, buf, sizeof buf);
      if (n > 0) {
        lineSince = NowMs();
        const std::string data = line_ == LineKind::kTelnet ? TelnetData(buf, static_cast<size_t>(n))
                                                             : std::string(buf, static_cast<size_t>(n));
        if (lastBytes == std::string::npos) {
          toProgram += data;
        } else {
          // The sender's "OO". Over a terminal the sender may flush it away
          // as it ends (lrzsz's sz does); the receiver, whose file is
          // complete, then gets it here instead of waiting out its timeouts.
          size_t at = 0;
          // With 2 owed, "OO" followed by a menu passes both on and leaves the menu for the test.
          // A menu alone makes the relay supply both. A lone "O" leaves 1 owed and the wait goes
          // on.
          while (lastBytes > 0 && at < data.size() && data[at] == 'O') {
            toProgram += 'O';
            ++at;
            --lastBytes;
          }
          if (at < data.size()) {
            toProgram.append(lastBytes, 'O');
            lastBytes = 0;
          }
          after += data.substr(at);
          if (lastBytes == 0) lineOpen = false;
        }
      }
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) lineOpen = false;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = read(pair[0], buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        toDoor.push_back(buf[i]);
        // In telnet a data byte of 255 has to be doubled, or the door would take it and the next
        // byte for a command.
        if (line_ == LineKind::kTelnet && static_cast<unsigned char>(buf[i]) == kIac) toDoor.push_back(buf[i]);
      }
      if (n > 0 && lastBytes == std::string::npos) {
        fromProgram.append(buf, static_cast<size_t>(n));
        if (fromProgram.find(zfin) != std::string::npos) {
          lastBytes = 2;
          lineSince = NowMs();
        }
        // The last four bytes, the length of the header, are kept so that one split between two
        // reads is still found, such as ZDLE and "B" in one and "08" in the next.
        if (fromProgram.size() > zfin.size()) fromProgram.erase(0, fromProgram.size() - zfin.size());
      }
    }
    if (awaitingLast && lastBytes != 0 && NowMs() - lineSince >= kLastBytesMs) {
      // Flushed away by the sender as it ended: the receiver, whose file is
      // complete, gets its "OO" now, as it would at the end of its wait
      // for it, and not only once the door speaks again.
      toProgram.append(lastBytes, 'O');
      lastBytes = 0;
      lineOpen = false;
    }
    if ((fds[0].revents & POLLOUT) != 0) {
      const ssize_t n = line_ == LineKind::kSerial ? write(sock_, toDoor.data(), toDoor.size())
                                                    : send(sock_, toDoor.data(), toDoor.size(), MSG_NOSIGNAL);
      // A send may take only part of the buffer; the rest stays for the next round.
      if (n > 0) toDoor.erase(0, static_cast<size_t>(n));
    }
    if ((fds[1].revents & POLLOUT) != 0) {
      const ssize_t n = send(pair[0], toProgram.data(), toProgram.size(), MSG_NOSIGNAL);
      if (n > 0) toProgram.erase(0, static_cast<size_t>(n));
    }
  }
  if (pidfd >= 0) close(pidfd);
  // The door's text that came behind the transfer is handed over only now, so that a later WaitFor
  // finds it.
  if (!after.empty()) ReceivedData(after);
  if (relayed) close(pair[0]);
  if (!relayed) fcntl(sock_, F_SETFL, flags);
  return code;
}

// The condition is tested before any waiting, so it can succeed at once on what has already
// arrived. Once the line and the door have both ended it is asked a last time, instead of sitting
// out the timeout.
bool DoorProcess::WaitUntil(const std::function<bool(const std::string&)>& pred, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    if (pred(bytes_)) return true;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if ((eof_ || sock_ < 0) && (exited_ || pid_ <= 0)) return pred(bytes_);
    if (eof_ || sock_ < 0) {
      // Nothing more can arrive; only the process may still end.
      ReadAvailable(static_cast<int>(std::min<int64_t>(left, 100)));
      if (exited_) return pred(bytes_);
      continue;
    }
    ReadAvailable(static_cast<int>(std::min<int64_t>(left, 1000)));
  }
}

bool DoorProcess::WaitFor(std::string_view text, int timeoutMs) {
  size_t found = std::string::npos;
  bool ok = WaitUntil(
      [&](const std::string& all) {
        // The search starts behind the previous match, so texts have to be awaited in the order
        // they appear. In "Name: Zed Name: " the first WaitFor("Name:") moves mark_ to 5, and the
        // second finds the text at 10 and moves it to 15. A failed wait leaves mark_ where it was.
        found = mark_ <= all.size() ? all.find(text, mark_) : std::string::npos;
        return found != std::string::npos;
      },
      timeoutMs);
  if (ok) mark_ = found + text.size();
  return ok;
}

// Keeps reading for the whole time, even if the line falls quiet. It returns sooner only when both
// the line and the door have ended.
void DoorProcess::Drain(int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0 || ((eof_ || sock_ < 0) && exited_)) return;
    ReadAvailable(static_cast<int>(left));
  }
}

bool DoorProcess::WaitEof(int timeoutMs) {
  return WaitUntil([&](const std::string&) { return eof_; }, timeoutMs);
}

// Hangs up as a caller would. From here on nothing is sent or read, but what has arrived stays
// available.
void DoorProcess::CloseCaller() {
  if (sock_ >= 0) {
    close(sock_);
    sock_ = -1;
  }
}

int DoorProcess::WaitExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int64_t deadline = NowMs() + timeoutMs;
  while (!CheckExited()) {
    int64_t left = deadline - NowMs();
    if (left <= 0) return -1;
    // The line is read while waiting, because a door blocked on a full line would never get as far
    // as its exit.
    if (sock_ >= 0 && !eof_) {
      ReadAvailable(static_cast<int>(std::min<int64_t>(left, 1000)));
    } else if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    } else {
      pollfd none{-1, 0, 0};
      poll(&none, 1, 20);  // no pidfd on this kernel: look again shortly
    }
  }
  // What the door sent last may still be in the socket.
  if (sock_ >= 0 && !eof_) ReadAvailable(0);
  return exitCode_;
}

// Standard output only; Start sends the door's error output to door.err. Each Start empties both
// files.
std::string DoorProcess::ConsoleOutput() const { return ReadFileBytes(bbs_.Root() + "/door.out"); }

}  // namespace korvel::testing
