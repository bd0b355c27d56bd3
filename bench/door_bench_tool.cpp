// Measures the door as a caller sees it, on a socket pair:
//   door_bench_tool throughput KORVEL MEGABYTES
//     READ of one item of pipe-coded text (MEGABYTES in MiB, fractions
//     allowed), timed from the item's first line to the end prompt: at full
//     speed (the caller's keys typed ahead, so the door never waits at a page
//     pause) and with every pause answered as it comes. Compared with `cat` of
//     the very bytes the caller received, through the same kind of socket
//     pair and read by the same caller over the same span (its first line to
//     the end prompt, so that starting cat is not counted, as the door's
//     start is not), and with a replay of those bytes that waits for the
//     caller's key at every pause as the door must.
//   door_bench_tool centred KORVEL MEGABYTES
//     the same with every line centred: centred lines never stop for a page
//     pause.
//   door_bench_tool once-plain|once-centred KORVEL MEGABYTES
//     one run of the door at full speed only, to be watched by a profiler.
//   door_bench_tool idle KORVEL SECONDS
//     the door waits for a key at its first prompt; prints the CPU time it
//     used while waiting.
//   door_bench_tool idle-editor KORVEL SECONDS
//     the same with ADD's line editor waiting for the next key of a line.
// KORVEL is the path of the korvel binary. A scratch BBS is built in /tmp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

const std::string kPause = "Press any key", kBody = "Line 0000001", kEnd = "(R)eread";

// A caller that reads everything the line brings, as fast as it can, and
// looks for the prompts in the new bytes only (with a carry of a few bytes
// across reads). It keeps the bytes only when asked: a reader that stores
// 30 MB would be slower than the sender it is meant to measure.
struct Caller {
  bool keep = false;
  bool answerPauses = true;  // a blank for every pause prompt
  // An Enter for the end prompt. Not for cat: a key cat never reads makes its
  // socket close with unread data, which cuts off what is still on the way.
  bool answerEnd = true;
  std::string got;           // all bytes, when kept
  size_t bytes = 0;
  size_t bodyAt = std::string::npos;  // offset of the item text, when kept
  size_t pauses = 0;
  Clock::time_point bodyTime{}, endTime{};
  bool bodySeen = false, ended = false;
};

size_t CountNew(std::string_view window, std::string_view needle, size_t carried) {
  size_t n = 0;
  for (size_t p = window.find(needle); p != std::string_view::npos; p = window.find(needle, p + 1))
    if (p + needle.size() > carried) ++n;
  return n;
}

void Answer(int fd, Caller& c) {
  static char buf[(1 << 17) + 64];
  size_t carry = 0;  // bytes of the previous read kept at the front of buf
  for (;;) {
    ssize_t n = read(fd, buf + carry, sizeof buf - 64 - carry);
    if (n <= 0) break;
    const size_t len = carry + static_cast<size_t>(n);
    const std::string_view window(buf, len);
    if (c.keep) c.got.append(buf + carry, static_cast<size_t>(n));
    if (!c.bodySeen) {
      const size_t at = window.find(kBody);
      if (at != std::string_view::npos) {
        c.bodySeen = true;
        c.bodyTime = Clock::now();
        c.bodyAt = c.bytes + at - carry;
      }
    }
    const size_t pauses = CountNew(window, kPause, carry);
    c.pauses += pauses;
    for (size_t i = 0; i < pauses && c.answerPauses; ++i)
      if (write(fd, " ", 1) != 1) break;
    if (!c.ended && CountNew(window, kEnd, carry) > 0) {
      c.endTime = Clock::now();
      c.ended = true;
      if (c.answerEnd && write(fd, "\r", 1) != 1) break;
    }
    c.bytes += static_cast<size_t>(n);
    carry = std::min<size_t>(len, 16);
    std::memmove(buf, buf + len - carry, carry);
  }
}

bool SendAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Sends `bytes`, stopping after every pause prompt and after the end prompt
// until one key arrives.
bool Replay(int fd, const std::string& bytes) {
  const size_t e = bytes.find(kEnd);
  size_t from = 0;
  char key;
  for (;;) {
    const size_t p = bytes.find(kPause, from);
    const size_t stop = std::min(p, e);
    if (stop == std::string::npos) break;
    const size_t len = (stop == p ? kPause.size() : kEnd.size());
    if (!SendAll(fd, bytes.data() + from, stop + len - from)) return false;
    from = stop + len;
    if (read(fd, &key, 1) != 1) return false;
    if (stop == e) break;
  }
  return SendAll(fd, bytes.data() + from, bytes.size() - from);
}

// How the caller meets the page pauses: answering each one when it comes
// (a round trip per page), or with keys typed ahead, so that the door never
// waits for the caller: full speed.
enum class Keys { kAnswered, kTypedAhead };

struct DoorRun {
  Caller seen;
  double wholeRun = 0;
  double cpu = 0;  // the door's user and system time for the whole run
  double sys = 0;
  int rc = 0;
};

DoorRun RunDoor(const Bbs& b, Keys keys, bool keep) {
  DoorRun r;
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  if (keys == Keys::kTypedAhead) {
    // One key for every line's look at the keyboard and every pause; an
    // Enter does neither abort nor pause. Far more than the text needs.
    int size = 4 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  Clock::time_point start = Clock::now();
  std::vector<std::string> argv = {b.program, "READ", "1", "1", "38400"};
  // KORVEL_BENCH_WRAP puts a command before the door, e.g. a profiler.
  if (const char* wrap = std::getenv("KORVEL_BENCH_WRAP"); wrap != nullptr && *wrap != '\0') {
    std::vector<std::string> words;
    for (const char* p = wrap; *p != '\0';) {
      while (*p == ' ') ++p;
      const char* q = p;
      while (*q != '\0' && *q != ' ') ++q;
      if (q > p) words.emplace_back(p, q);
      p = q;
    }
    argv.insert(argv.begin(), words.begin(), words.end());
  }
  pid_t door = Spawn(b, argv, sv[1], false, {"KORVEL_COM1=fd:3"});
  close(sv[1]);
  r.seen.keep = keep;
  r.seen.answerPauses = keys == Keys::kAnswered;
  if (keys == Keys::kTypedAhead) {
    const std::string ahead(600000, '\r');
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    while (sent < ahead.size()) {
      ssize_t n = send(sv[0], ahead.data() + sent, ahead.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) & ~O_NONBLOCK);
    if (sent < ahead.size()) std::fprintf(stderr, "only %zu keys typed ahead\n", sent);
  }
  Answer(sv[0], r.seen);
  r.wholeRun = Seconds(Clock::now() - start);
  int status = 0;
  rusage use{};
  wait4(door, &status, 0, &use);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
          static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  r.sys = static_cast<double>(use.ru_stime.tv_sec) + static_cast<double>(use.ru_stime.tv_usec) / 1e6;
  close(sv[0]);
  return r;
}

int Throughput(const std::string& korvel, double megabytes, bool centred, bool once = false) {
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
  const auto target = static_cast<size_t>(megabytes * 1024 * 1024);
  text.reserve(target + 128);
  char line[160];
  for (int n = 1; text.size() < target; ++n) {
    // Centred lines never stop for a page pause.
    std::snprintf(line, sizeof line,
                  "%s|14Line %07d |07of the |11benchmark|07 item: |10pipe codes|07 in every line, |12some|07 text.\r\n",
                  centred ? "`[@" : "", n);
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

  if (once) {
    // One run at full speed alone, for a profiler.
    DoorRun r = RunDoor(b, Keys::kTypedAhead, false);
    std::printf("door at full speed: %.3f s (exit %d, %zu bytes, %.3f s CPU in the whole run, %.3f s of it system)\n",
                Seconds(r.seen.endTime - r.seen.bodyTime), r.rc, r.seen.bytes, r.cpu, r.sys);
    fs::remove_all(b.root);
    return 0;
  }
  // A first run keeps what the caller received: the bytes cat and the replay
  // send. The door's output does not depend on when the keys come.
  DoorRun first = RunDoor(b, Keys::kAnswered, true);
  if (!first.seen.ended || first.seen.bodyAt == std::string::npos) {
    std::fprintf(stderr, "the item was not shown completely (exit %d, %zu bytes)\n", first.rc,
                 first.seen.bytes);
    return 1;
  }
  const std::string sent = first.seen.got.substr(first.seen.bodyAt);
  first.seen.got.clear();
  std::ofstream(b.root + "/received.bin", std::ios::binary) << sent;

  // The door at full speed (keys typed ahead) and cat of the same bytes
  // through the same kind of socket pair, read by the same caller, in turns,
  // so that a busy spell of the machine falls on both; the best of each is
  // the figure (the machine is shared). The door with every pause answered
  // as it comes, fewer times: it waits for the caller at every page.
  constexpr int kRuns = 9, kAnsweredRuns = 5;
  double fullSpeed = 1e9, answered = 1e9, wholeRun = 0, catTime = 1e9, catCommand = 1e9;
  size_t pauses = 0, catBytes = 0;
  int rc = 0;
  for (int run = 0; run < kRuns; ++run) {
    // Every run must bring the caller all the bytes of the first.
    auto whole = [&](const DoorRun& r) {
      if (r.seen.ended && r.seen.bytes == first.seen.bytes) return true;
      std::fprintf(stderr, "a run did not send the whole item (exit %d, %zu of %zu bytes)\n", r.rc, r.seen.bytes,
                   first.seen.bytes);
      return false;
    };
    DoorRun ahead = RunDoor(b, Keys::kTypedAhead, false);
    if (!whole(ahead)) return 1;
    fullSpeed = std::min(fullSpeed, Seconds(ahead.seen.endTime - ahead.seen.bodyTime));
    wholeRun = ahead.wholeRun;
    rc |= ahead.rc;
    if (run < kAnsweredRuns) {
      DoorRun each = RunDoor(b, Keys::kAnswered, false);
      if (!whole(each)) return 1;
      answered = std::min(answered, Seconds(each.seen.endTime - each.seen.bodyTime));
      pauses = each.seen.pauses;
      rc |= each.rc;
    }
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    const Clock::time_point catStart = Clock::now();
    pid_t cat = Spawn(b, {"cat", b.root + "/received.bin"}, sv[1], true);
    close(sv[1]);
    Caller reader;
    reader.answerPauses = false;
    reader.answerEnd = false;
    Answer(sv[0], reader);
    Reap(cat);
    const double command = Seconds(Clock::now() - catStart);
    // The same span as the door's: from the item's first line to the end
    // prompt, so that neither side pays for starting up.
    const double took = Seconds(reader.endTime - reader.bodyTime);
    close(sv[0]);
    if (reader.bytes != sent.size() || !reader.bodySeen || !reader.ended) {
      std::fprintf(stderr, "cat run %d: %zu of %zu bytes arrived; not counted\n", run + 1, reader.bytes,
                   sent.size());
      continue;
    }
    catTime = std::min(catTime, took);
    catCommand = std::min(catCommand, command);
    catBytes = reader.bytes;
  }

  // The same bytes with the same waits: a sender that stops after every
  // pause prompt until the caller's key comes. This is what any door pays
  // for the page pauses when the caller answers each one as it comes.
  double replayTime = 1e9;
  for (int run = 0; run < 3 && !centred; ++run) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    pid_t sender = fork();
    if (sender == 0) {
      close(sv[0]);
      _exit(Replay(sv[1], sent) ? 0 : 1);
    }
    close(sv[1]);
    Caller replay;
    Answer(sv[0], replay);
    Reap(sender);
    close(sv[0]);
    if (!replay.ended) {
      std::fprintf(stderr, "the replay did not reach the end prompt\n");
      return 1;
    }
    replayTime = std::min(replayTime, Seconds(replay.endTime - replay.bodyTime));
  }

  double mb = static_cast<double>(sent.size()) / (1024.0 * 1024.0);
  std::printf("item text            : %.1f MB of pipe-coded source, %.1f MB sent to the caller, %zu page pauses\n",
              static_cast<double>(text.size()) / (1024.0 * 1024.0), mb, pauses);
  std::printf("door at full speed   : %.3f s  %.1f MB/s   (keys typed ahead, best of %d; whole run %.3f s, exit %d)\n",
              fullSpeed, mb / fullSpeed, kRuns, wholeRun, rc);
  std::printf("cat (same bytes)     : %.3f s  %.1f MB/s   (%zu bytes, best of %d; the same span as the door's)\n",
              catTime, mb / catTime, catBytes, kRuns);
  std::printf("cat as a command     : %.3f s               (started by this tool and reaped, for comparison)\n",
              catCommand);
  std::printf("ratio door/cat       : %.2fx (target <= 2x)\n", fullSpeed / catTime);
  if (!centred) {
    std::printf("door, pauses answered: %.3f s  %.1f MB/s   (a round trip to the caller per page, best of %d)\n",
                answered, mb / answered, kAnsweredRuns);
    std::printf("replay with pauses   : %.3f s  %.1f MB/s   (the same bytes and waits, no door)\n", replayTime,
                mb / replayTime);
    std::printf("ratio door/replay    : %.2fx (pauses answered)\n", answered / replayTime);
  }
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

// Reads from the door until the text has come; false when it does not.
bool ReadUntil(int fd, std::string& got, const char* text) {
  char buf[4096];
  while (got.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

int Idle(const std::string& korvel, int seconds, bool inEditor) {
  Bbs b = MakeBbs(korvel);
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  std::vector<std::string> argv{b.program, "SETUP", "1", "1", "2400"};
  if (inEditor) argv = {b.program, "ADD", "1", "1", "2400", "/T\"Idle\"", "/S:s0", "/D:0", "/P:0", "/AY", "/EN"};
  pid_t door = Spawn(b, argv, sv[1], false, {"KORVEL_COM1=fd:3"});
  close(sv[1]);
  std::string got;
  char buf[4096];
  if (!ReadUntil(sv[0], got, "Press any key")) {
    std::fprintf(stderr, "no pause prompt\n");
    return 1;
  }
  if (inEditor) {
    // Past the title, and a word typed on the first line of the text.
    if (write(sv[0], " ", 1) != 1 || !ReadUntil(sv[0], got, " lines.") || write(sv[0], "Waiting", 7) != 7 ||
        !ReadUntil(sv[0], got, "Waiting")) {
      std::fprintf(stderr, "no editor\n");
      return 1;
    }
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
  std::printf("waited %.1f s for a key %s: door used %.3f s CPU (budget 0.050 s, %.0f%% of it)\n", waited,
              inEditor ? "in the line editor" : "at a pause prompt", cpu, cpu / 0.05 * 100.0);
  fs::remove_all(b.root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s throughput|centred KORVEL MEGABYTES | idle|idle-editor KORVEL SECONDS\n", argv[0]);
    return 2;
  }
  // A caller's key may go to a door that has just ended.
  signal(SIGPIPE, SIG_IGN);
  std::string mode = argv[1];
  if (mode == "throughput") return Throughput(argv[2], std::atof(argv[3]), false);
  if (mode == "centred") return Throughput(argv[2], std::atof(argv[3]), true);
  if (mode == "once-plain") return Throughput(argv[2], std::atof(argv[3]), false, true);
  if (mode == "once-centred") return Throughput(argv[2], std::atof(argv[3]), true, true);
  if (mode == "idle") return Idle(argv[2], std::atoi(argv[3]), false);
  if (mode == "idle-editor") return Idle(argv[2], std::atoi(argv[3]), true);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
