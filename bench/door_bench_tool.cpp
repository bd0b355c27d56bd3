// Measures the door as a caller sees it, on a socket pair:
//   door_bench_tool throughput KORVEL MEGABYTES
//     READ of one item of pipe-coded text (the caller answers every page
//     pause), against `cat` of the very bytes the caller received through
//     the same kind of socket pair; prints both rates and their ratio.
//   door_bench_tool idle KORVEL SECONDS
//     the door waits for a key at its first prompt; prints the CPU time it
//     used while waiting.
// KORVEL is the path of the korvel binary. A scratch BBS is built in /tmp.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/host_fixture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Bbs {
  std::string root, progDir, program;
  std::vector<std::string> env;
};

Bbs MakeBbs(const std::string& korvel) {
  Bbs b;
  char tmpl[] = "/tmp/korvel-bench-XXXXXX";
  b.root = mkdtemp(tmpl);
  korvel::fixture::HostDescription host;
  host.PausePrompt = "^5[^3Press any key^5]";
  host.Schemes.push_back({});
  korvel::fixture::UserDescription sysop, caller;
  sysop.Handle = sysop.RealName = "Bench Sysop";
  sysop.Level = 255;
  caller.Handle = "Bench";
  caller.RealName = "Bench Caller";
  caller.Flags = {15};  // ANSI
  caller.LastOnDate = "11/01/93";
  caller.MinutesLeft = 600;
  host.Users = {sysop, caller};
  std::string failed = korvel::fixture::WriteHost(host, b.root);
  if (!failed.empty()) {
    std::fprintf(stderr, "host: %s\n", failed.c_str());
    std::exit(1);
  }
  b.progDir = b.root + "/DOOR/";
  fs::create_directories(b.progDir);
  b.program = b.progDir + "korvel";
  fs::create_symlink(fs::absolute(korvel), b.program);
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "KORVEL_", 7) != 0 && std::strncmp(*e, "RENEGADE=", 9) != 0) b.env.emplace_back(*e);
  for (const auto& [k, v] : korvel::fixture::HostEnvironment(host, b.root)) b.env.push_back(k + "=" + v);
  b.env.push_back("KORVEL_NOW=1993-11-06 10:00:00");
  return b;
}

// Starts a program with `sock` as descriptor 3 (and, when asked, as
// standard output); returns its pid.
pid_t Spawn(const Bbs& b, std::vector<std::string> argv, int sock, bool sockIsStdout,
            const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env = b.env;
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(b.progDir.c_str()) != 0) _exit(126);
    int devnull = open("/dev/null", O_RDWR);
    int quiet[2];
    if (pipe(quiet) != 0) _exit(126);  // standard input that never ends
    dup2(quiet[0], 0);
    dup2(sockIsStdout ? sock : devnull, 1);
    dup2(devnull, 2);
    dup2(sock, 3);
    for (int fd = 4; fd < 1024; ++fd)
      if (fd != quiet[1]) close(fd);
    execvpe(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int Throughput(const std::string& korvel, int megabytes) {
  Bbs b = MakeBbs(korvel);
  // Prime the store with an old installation item, then post the big one.
  {
    std::vector<std::string> env = b.env;
    for (auto& e : env)
      if (e.rfind("KORVEL_NOW=", 0) == 0) e = "KORVEL_NOW=1993-01-04 08:00:00";
    Bbs old = b;
    old.env = env;
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    Reap(Spawn(old, {b.program, "HELP"}, sv[1], false));
    close(sv[0]);
    close(sv[1]);
  }
  std::string text;
  const size_t target = static_cast<size_t>(megabytes) * 1024 * 1024;
  text.reserve(target + 128);
  char line[160];
  for (int n = 1; text.size() < target; ++n) {
    std::snprintf(line, sizeof line,
                  "|14Line %07d |07of the |11benchmark|07 item: |10pipe codes|07 in every line, |12some|07 text.\r\n", n);
    text += line;
  }
  {
    std::ofstream(b.progDir + "BIG.TXT", std::ios::binary) << text;
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    int rc = Reap(Spawn(b, {b.program, "POST", "BIG.TXT", "/T\"Benchmark\""}, sv[1], false));
    close(sv[0]);
    close(sv[1]);
    if (rc != 0) {
      std::fprintf(stderr, "POST failed (%d)\n", rc);
      return 1;
    }
  }

  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  Clock::time_point start = Clock::now();
  pid_t door = Spawn(b, {b.program, "READ", "1", "1", "38400"}, sv[1], false, {"KORVEL_COM1=fd:3"});
  close(sv[1]);
  std::string got;
  got.reserve(target * 2);
  const std::string pause = "Press any key", body = "Line 0000001", end = "(R)eread";
  size_t scanned = 0, bodyAt = std::string::npos;
  Clock::time_point bodyTime{}, endTime{};
  bool ended = false;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(sv[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    if (bodyAt == std::string::npos) {
      bodyAt = got.find(body);
      if (bodyAt != std::string::npos) bodyTime = Clock::now();
    }
    // Answer each pause prompt and the end prompt; search only new bytes.
    size_t from = scanned > 16 ? scanned - 16 : 0;
    for (size_t p = got.find(pause, from); p != std::string::npos; p = got.find(pause, p + 1)) {
      if (p + pause.size() <= scanned) continue;
      if (write(sv[0], " ", 1) != 1) break;
    }
    if (!ended) {
      size_t e = got.find(end, from);
      if (e != std::string::npos && e + end.size() > scanned) {
        endTime = Clock::now();
        ended = true;
        if (write(sv[0], "\r", 1) != 1) break;
      }
    }
    scanned = got.size();
  }
  Clock::time_point finish = Clock::now();
  int rc = Reap(door);
  close(sv[0]);
  if (!ended || bodyAt == std::string::npos) {
    std::fprintf(stderr, "the item was not shown completely (exit %d, %zu bytes)\n", rc, got.size());
    return 1;
  }
  std::string sent = got.substr(bodyAt);  // the text phase as the caller got it
  std::ofstream(b.root + "/received.bin", std::ios::binary) << sent;

  // cat of the same bytes through the same kind of socket pair.
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  Clock::time_point catStart = Clock::now();
  pid_t cat = Spawn(b, {"cat", b.root + "/received.bin"}, sv[1], true);
  close(sv[1]);
  size_t catBytes = 0;
  for (;;) {
    ssize_t n = read(sv[0], buf, sizeof buf);
    if (n <= 0) break;
    catBytes += static_cast<size_t>(n);
  }
  Reap(cat);
  Clock::time_point catEnd = Clock::now();
  close(sv[0]);

  double doorText = Seconds(endTime - bodyTime), catTime = Seconds(catEnd - catStart);
  double mb = static_cast<double>(sent.size()) / (1024.0 * 1024.0);
  std::printf("item text          : %.1f MB of pipe-coded source, %.1f MB sent to the caller\n",
              static_cast<double>(text.size()) / (1024.0 * 1024.0), mb);
  std::printf("door (text phase)  : %.3f s  %.1f MB/s   (whole run %.3f s, exit %d)\n", doorText, mb / doorText,
              Seconds(finish - start), rc);
  std::printf("cat (same bytes)   : %.3f s  %.1f MB/s   (%zu bytes)\n", catTime, mb / catTime, catBytes);
  std::printf("ratio door/cat     : %.2fx (target <= 2x)\n", doorText / catTime);
  fs::remove_all(b.root);
  return 0;
}

long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command name; utime and stime are fields 14 and 15.
  std::vector<std::string> f;
  size_t pos = close + 2;
  while (pos < s.size()) {
    size_t sp = s.find(' ', pos);
    f.push_back(s.substr(pos, sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  if (f.size() < 13) return -1;
  return std::stol(f[11]) + std::stol(f[12]);
}

int Idle(const std::string& korvel, int seconds) {
  Bbs b = MakeBbs(korvel);
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  pid_t door = Spawn(b, {b.program, "SETUP", "1", "1", "2400"}, sv[1], false, {"KORVEL_COM1=fd:3"});
  close(sv[1]);
  std::string got;
  char buf[4096];
  while (got.find("Press any key") == std::string::npos) {
    pollfd p{sv[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
      std::fprintf(stderr, "no pause prompt\n");
      return 1;
    }
    ssize_t n = read(sv[0], buf, sizeof buf);
    if (n <= 0) return 1;
    got.append(buf, static_cast<size_t>(n));
  }
  long before = CpuTicks(door);
  Clock::time_point t0 = Clock::now();
  // Keep reading (the door may ring the bell) but send nothing.
  while (Clock::now() - t0 < std::chrono::seconds(seconds)) {
    pollfd p{sv[0], POLLIN, 0};
    int left = static_cast<int>(seconds * 1000 - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    if (left <= 0) break;
    if (poll(&p, 1, left) > 0 && read(sv[0], buf, sizeof buf) <= 0) break;
  }
  long after = CpuTicks(door);
  double waited = Seconds(Clock::now() - t0);
  close(sv[0]);  // the caller hangs up; the door ends
  Reap(door);
  double cpu = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("waited %.1f s for a key: door used %.3f s CPU (budget 0.050 s, %.0f%% of it)\n", waited, cpu,
              cpu / 0.05 * 100.0);
  fs::remove_all(b.root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s throughput KORVEL MEGABYTES | idle KORVEL SECONDS\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "throughput") return Throughput(argv[2], std::atoi(argv[3]));
  if (mode == "idle") return Idle(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
