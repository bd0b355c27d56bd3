// Measures the door as callers and SysOps meet it. Every figure is the median
// of runs taken in turns with what it is compared to, so that a busy spell
// of the machine falls on both; the spread (lowest to highest) is printed
// beside it. Times are taken with the steady clock, CPU from the children's
// resource use (microseconds).
//
//   door_bench_tool output KORVEL [MEGABYTES]
//     READ of an item of centred lines (no page pauses) to an ANSI caller
//     on a socket pair: the door's CPU per MB the caller received (less a
//     run of the same call with a one-line item) against cat's CPU for the
//     very bytes through the same kind of socket pair, read by the same
//     caller (each side's user + system time). On a UTF-8 line
//     (KORVEL_BENCH_LINE_OPTIONS=,utf8) also against iconv turning what a
//     CP437 caller receives into UTF-8 through such a socket pair.
//   door_bench_tool pages KORVEL [PAGES]
//     READ of an item of plain lines, the caller answering every page
//     pause as it arrives: the door's CPU per page (less a run with a
//     one-line item), the time from the caller's key to the first byte
//     of the next page, and (one more run under strace -c -f) the system
//     calls per page and the signals delivered.
//   door_bench_tool memory KORVEL [SESSIONS]
//     that many READ sessions (1,000) on one store, each at a page pause of
//     a 20 KB item, while POST and PACK run on the store one after the
//     other: the private memory of each door, the time from a caller's key
//     to the first byte of his next page (three pages each, one caller at a
//     time), and the errors.
//   door_bench_tool startup KORVEL
//     from starting READ to the first byte its caller sees, less the second
//     the session waits when it opens, against /bin/true started and ended.
//   door_bench_tool telnet KORVEL
//     a 20 KB item over loopback TCP to a telnet caller who answers every
//     page pause: the time from its first line to the end prompt, and the
//     door's CPU for the whole call.
//   door_bench_tool once|once-pages KORVEL [MEGABYTES|PAGES]
//     one READ of the item of centred lines, or of plain lines with every
//     page answered, to be watched by a profiler (KORVEL_BENCH_WRAP="perf
//     record" puts a command before the door).
//   door_bench_tool idle KORVEL SECONDS
//     the door waits for a key at its first prompt; prints the CPU time it
//     used while waiting.
//   door_bench_tool idle-editor KORVEL SECONDS
//     the same with ADD's line editor waiting for the next key of a line.
// KORVEL is the path of the korvel binary. A scratch BBS is built in /tmp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
    if (sock >= 0) dup2(sock, 3);
    // The pipe's write end stays open so that standard input never ends.
    if (quiet[1] != 4) {
      dup2(quiet[1], 4);
      close(quiet[1]);
    }
    close_range(5, ~0U, 0);
    execvpe(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  return pid;
}

struct Ended {
  int rc = 0;
  double cpu = 0;  // user + system seconds
};

Ended Reap(pid_t pid) {
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  Ended e;
  e.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  e.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
          static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  return e;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Posts `text` as the one new item (an old installation item comes first).
void PostItem(const Bbs& b, const std::string& text) {
  fs::remove(b.progDir + "KORVEL.IDX");
  fs::remove(b.progDir + "KORVEL.DAT");
  Bbs old = b;
  for (auto& e : old.env)
    if (e.rfind("KORVEL_NOW=", 0) == 0) e = "KORVEL_NOW=1993-01-04 08:00:00";
  Reap(Spawn(old, {b.program, "HELP"}, -1, false));
  std::ofstream(b.progDir + "ITEM.TXT", std::ios::binary) << text;
  const Ended posted = Reap(Spawn(b, {b.program, "POST", "ITEM.TXT", "/T\"Benchmark\""}, -1, false));
  if (posted.rc != 0) {
    std::fprintf(stderr, "POST failed (%d)\n", posted.rc);
    std::exit(1);
  }
}

// Lines of the benchmark item, pipe codes in every line.
std::string ItemText(size_t bytes, bool centred) {
  std::string text;
  char line[160];
  for (int n = 1; text.size() < bytes || n == 1; ++n) {
    std::snprintf(line, sizeof line,
                  "%s|14Line %07d |07of the |11benchmark|07 item: |10pipe codes|07 in every line, |12some|07 text.\r\n",
                  centred ? "`[@" : "", n);
    text += line;
  }
  return text;
}

const std::string kPause = "Press any key", kBody = "Line 0000001", kEnd = "(R)eread";

size_t CountNew(std::string_view window, std::string_view needle, size_t carried) {
  size_t n = 0;
  for (size_t p = window.find(needle); p != std::string_view::npos; p = window.find(needle, p + 1))
    if (p + needle.size() > carried) ++n;
  return n;
}

// A caller that reads everything the line brings, as fast as it can, and
// looks for the prompts in the new bytes only (with a carry of a few bytes
// across reads). It keeps the bytes only when asked.
struct Caller {
  bool keep = false;
  bool answerPauses = true;  // a blank for every pause prompt
  // An Enter for the end prompt. Not for cat: a key cat never reads makes its
  // socket close with unread data, which cuts off what is still on the way.
  bool answerEnd = true;
  std::string got;
  size_t bytes = 0;
  size_t bodyAt = std::string::npos;  // offset of the item text, when kept
  size_t pauses = 0;                  // pause prompts after the item's first line
  std::vector<double> keyToPage;      // seconds from an answer to the next bytes
  Clock::time_point bodyTime{}, endTime{};
  bool bodySeen = false, ended = false;
};

void Answer(int fd, Caller& c) {
  static char buf[(1 << 17) + 64];
  size_t carry = 0;  // bytes of the previous read kept at the front of buf
  bool answered = false;
  Clock::time_point keyTime{};
  for (;;) {
    ssize_t n = read(fd, buf + carry, sizeof buf - 64 - carry);
    if (n <= 0) break;
    const Clock::time_point now = Clock::now();
    if (answered) {
      c.keyToPage.push_back(Seconds(now - keyTime));
      answered = false;
    }
    const size_t len = carry + static_cast<size_t>(n);
    const std::string_view window(buf, len);
    if (c.keep) c.got.append(buf + carry, static_cast<size_t>(n));
    if (!c.bodySeen) {
      const size_t at = window.find(kBody);
      if (at != std::string_view::npos) {
        c.bodySeen = true;
        c.bodyTime = now;
        c.bodyAt = c.bytes + at - carry;
      }
    }
    const size_t pauses = CountNew(window, kPause, carry);
    const bool end = !c.ended && CountNew(window, kEnd, carry) > 0;
    if (c.bodySeen && !end) c.pauses += pauses;
    for (size_t i = 0; i < pauses && c.answerPauses; ++i) {
      if (write(fd, " ", 1) != 1) break;
      answered = c.bodySeen && !end;
      keyTime = Clock::now();
    }
    if (end) {
      c.endTime = now;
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

// The least a sender of the same bytes must do: send them, stopping after
// every pause prompt and after the end prompt until one key arrives.
bool Replay(int fd, const std::string& bytes) {
  const size_t e = bytes.find(kEnd);
  size_t from = 0;
  char key;
  for (;;) {
    const size_t p = bytes.find(kPause, from);
    const size_t stop = std::min(p, e);
    if (stop == std::string::npos) break;
    const size_t upTo = stop + (stop == p ? kPause.size() : kEnd.size());
    if (!SendAll(fd, bytes.data() + from, upTo - from)) return false;
    from = upTo;
    if (read(fd, &key, 1) != 1) return false;
    if (stop == e) break;
  }
  return SendAll(fd, bytes.data() + from, bytes.size() - from);
}

// Runs Replay of `bytes` to a caller as the door's would be answered.
struct Replayed {
  Caller seen;
  Ended end;
};

Replayed RunReplay(int fd0, int fd1, const std::string& bytes) {
  Replayed r;
  pid_t sender = fork();
  if (sender == 0) {
    close(fd0);
    _exit(Replay(fd1, bytes) ? 0 : 1);
  }
  close(fd1);
  Answer(fd0, r.seen);
  r.end = Reap(sender);
  close(fd0);
  return r;
}

struct DoorRun {
  Caller seen;
  Ended end;
};

// KORVEL_BENCH_LINE_OPTIONS adds option words to the line (",utf8").
std::string LineOptions() {
  const char* options = std::getenv("KORVEL_BENCH_LINE_OPTIONS");
  return options != nullptr ? options : "";
}

// KORVEL_BENCH_WRAP puts a command before the door, e.g. a profiler.
std::vector<std::string> WrapOfEnvironment() {
  std::vector<std::string> words;
  const char* wrap = std::getenv("KORVEL_BENCH_WRAP");
  for (const char* p = wrap != nullptr ? wrap : ""; *p != '\0';) {
    while (*p == ' ') ++p;
    const char* q = p;
    while (*q != '\0' && *q != ' ') ++q;
    if (q > p) words.emplace_back(p, q);
    p = q;
  }
  return words;
}

// `wrap`: a command the door runs under; `plainLine`: the line as it is by
// default (a CP437 caller), whatever the options say.
DoorRun RunDoor(const Bbs& b, bool keep, const std::vector<std::string>& extraEnv = {},
                const std::vector<std::string>& wrap = {}, bool plainLine = false) {
  DoorRun r;
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  std::vector<std::string> argv = {b.program, "READ", "1", "1", "38400"};
  std::vector<std::string> env = {"KORVEL_COM1=fd:3" + (plainLine ? std::string() : LineOptions())};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  argv.insert(argv.begin(), wrap.begin(), wrap.end());
  pid_t door = Spawn(b, argv, sv[1], false, env);
  close(sv[1]);
  r.seen.keep = keep;
  Answer(sv[0], r.seen);
  r.end = Reap(door);
  close(sv[0]);
  return r;
}

// Median and spread of a set of figures.
struct Figure {
  double median = 0, low = 0, high = 0;
};

Figure Summary(std::vector<double> v) {
  Figure f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  f.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  f.low = v.front();
  f.high = v.back();
  return f;
}

std::string Spread(const Figure& f, double scale, const char* unit) {
  char text[128];
  std::snprintf(text, sizeof text, "%.3f %s (spread %.3f-%.3f, %.0f%%)", f.median * scale, unit, f.low * scale,
                f.high * scale, f.median > 0 ? (f.high - f.low) / f.median * 100 : 0.0);
  return text;
}

void CheckWhole(const DoorRun& r, size_t bytes) {
  if (r.seen.ended && (bytes == 0 || r.seen.bytes == bytes)) return;
  std::fprintf(stderr, "a run did not show the whole item (exit %d, %zu of %zu bytes)\n", r.end.rc, r.seen.bytes,
               bytes);
  std::exit(1);
}

// A program that sends a file to a caller through a socket pair, as cat
// and iconv do: its CPU per MB the caller received.
double SenderCpuPerMb(const Bbs& b, const std::vector<std::string>& argv, size_t expected) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  pid_t sender = Spawn(b, argv, sv[1], true);
  close(sv[1]);
  Caller reader;
  reader.answerPauses = false;
  reader.answerEnd = false;
  Answer(sv[0], reader);
  const Ended end = Reap(sender);
  close(sv[0]);
  if (reader.bytes != expected) {
    std::fprintf(stderr, "%s sent %zu of %zu bytes\n", argv[0].c_str(), reader.bytes, expected);
    std::exit(1);
  }
  return end.cpu / (static_cast<double>(expected) / (1024.0 * 1024.0));
}

int Output(const std::string& korvel, double megabytes) {
  Bbs b = MakeBbs(korvel);
  // The same call with a one-line item: what the door costs besides the text.
  Bbs tiny = MakeBbs(korvel);
  PostItem(b, ItemText(static_cast<size_t>(megabytes * 1024 * 1024), true));
  PostItem(tiny, ItemText(0, true));
  // A first run keeps what the caller received: the bytes cat sends.
  DoorRun first = RunDoor(b, true);
  CheckWhole(first, 0);
  const std::string sent = first.seen.got.substr(first.seen.bodyAt);
  first.seen.got.clear();
  const std::string sentFile = b.root + "/received.bin";
  std::ofstream(sentFile, std::ios::binary) << sent;
  const double mb = static_cast<double>(first.seen.bytes) / (1024.0 * 1024.0);
  // A UTF-8 line is set against iconv too, translating the very bytes the
  // door translates: what a CP437 caller receives.
  const bool utf8 = LineOptions().find("utf8") != std::string::npos;
  std::string cp437File;
  if (utf8) {
    DoorRun plain = RunDoor(b, true, {}, {}, true);
    CheckWhole(plain, 0);
    cp437File = b.root + "/received-cp437.bin";
    std::ofstream(cp437File, std::ios::binary) << plain.seen.got.substr(plain.seen.bodyAt);
  }

  constexpr int kRuns = 11;
  std::vector<double> door, bare, cat, ratio, iconv, iconvRatio;
  for (int run = 0; run < kRuns; ++run) {
    DoorRun big = RunDoor(b, false);
    CheckWhole(big, first.seen.bytes);
    DoorRun small = RunDoor(tiny, false);
    CheckWhole(small, 0);
    const double catPerMb = SenderCpuPerMb(b, {"cat", sentFile}, sent.size());
    const double doorPerMb = (big.end.cpu - small.end.cpu) / mb;
    door.push_back(doorPerMb);
    bare.push_back(small.end.cpu);
    cat.push_back(catPerMb);
    ratio.push_back(doorPerMb / catPerMb);
    if (utf8) {
      const double iconvPerMb = SenderCpuPerMb(b, {"iconv", "-f", "CP437", "-t", "UTF-8", cp437File}, sent.size());
      iconv.push_back(iconvPerMb);
      iconvRatio.push_back(doorPerMb / iconvPerMb);
    }
  }
  const Figure d = Summary(door), c = Summary(cat), r = Summary(ratio), s = Summary(bare);
  std::printf("item: %.1f MB of centred pipe-coded lines, %.1f MB to the %s caller; %d runs in turns\n",
              megabytes, mb, utf8 ? "UTF-8" : "ANSI", kRuns);
  std::printf("door CPU per MB shown : %s\n", Spread(d, 1e3, "ms").c_str());
  std::printf("  (the call itself    : %s CPU, with a one-line item, taken off)\n", Spread(s, 1e3, "ms").c_str());
  std::printf("cat CPU per MB        : %s\n", Spread(c, 1e3, "ms").c_str());
  std::printf("ratio door/cat        : %.2fx, run by run %.2f-%.2f (target <= %dx)\n", r.median, r.low, r.high,
              utf8 ? 5 : 4);
  if (utf8) {
    const Figure i = Summary(iconv), ir = Summary(iconvRatio);
    std::printf("iconv CPU per MB      : %s (iconv -f CP437 -t UTF-8 of what a CP437 caller receives)\n",
                Spread(i, 1e3, "ms").c_str());
    std::printf("ratio door/iconv      : %.2fx, run by run %.2f-%.2f (target <= 1.0x)\n", ir.median, ir.low, ir.high);
  }
  fs::remove_all(b.root);
  fs::remove_all(tiny.root);
  return 0;
}

int Once(const std::string& korvel, double megabytes, int pages) {
  Bbs b = MakeBbs(korvel);
  if (pages > 0) {
    std::string text;
    for (int i = 0; i < pages * 24; ++i) text += ItemText(0, false);
    PostItem(b, text);
  } else {
    PostItem(b, ItemText(static_cast<size_t>(megabytes * 1024 * 1024), true));
  }
  DoorRun r = RunDoor(b, false, {}, WrapOfEnvironment());
  CheckWhole(r, 0);
  std::printf("one READ: %zu bytes, %.3f s from the first line to the end prompt, %.3f s CPU (exit %d)\n",
              r.seen.bytes, Seconds(r.seen.endTime - r.seen.bodyTime), r.end.cpu, r.end.rc);
  fs::remove_all(b.root);
  return 0;
}

// A run of the door under strace -c -f: its system calls in all, and how
// many were rt_sigreturn; -1 when strace gave no count.
struct Traced {
  long calls = -1, signals = 0;
  size_t pauses = 0;
};

Traced TracedRun(const Bbs& b) {
  Traced t;
  const std::string counts = b.root + "/strace.txt";
  const DoorRun r = RunDoor(b, false, {}, {"strace", "-c", "-f", "-o", counts});
  t.pauses = r.seen.pauses;
  std::ifstream in(counts);
  std::string line;
  while (std::getline(in, line)) {
    // "% time seconds usecs/call calls [errors] syscall"
    std::vector<std::string> f;
    for (size_t at = 0; at < line.size();) {
      const size_t from = line.find_first_not_of(' ', at);
      if (from == std::string::npos) break;
      const size_t to = line.find(' ', from);
      f.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
      at = to == std::string::npos ? line.size() : to;
    }
    if (f.size() < 5 || f[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    if (f.back() == "total") t.calls = std::atol(f[3].c_str());
    if (f.back() == "rt_sigreturn") t.signals = std::atol(f[3].c_str());
  }
  return t;
}

int Pages(const std::string& korvel, int pages) {
  Bbs b = MakeBbs(korvel);
  Bbs tiny = MakeBbs(korvel);
  // 25-line pages: the count reaches the page length every 24 plain lines
  // or so; the number of pauses is counted, not assumed.
  const std::string line = ItemText(0, false);
  std::string text;
  for (int i = 0; i < pages * 24; ++i) text += line;
  PostItem(b, text);
  PostItem(tiny, line);
  // A first run keeps the item's bytes as the caller received them: what
  // the replay sends, with the same waits for the caller's keys.
  DoorRun first = RunDoor(b, true);
  CheckWhole(first, 0);
  const std::string sent = first.seen.got.substr(first.seen.bodyAt);
  first.seen.got.clear();
  constexpr int kRuns = 11;
  std::vector<double> perPage, keyToPage, bare, replayPerPage, replayKey, ratio;
  size_t pauses = 0;
  for (int run = 0; run < kRuns; ++run) {
    DoorRun big = RunDoor(b, false);
    CheckWhole(big, first.seen.bytes);
    DoorRun small = RunDoor(tiny, false);
    CheckWhole(small, 0);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    Replayed replay = RunReplay(sv[0], sv[1], sent);
    pauses = big.seen.pauses;
    if (pauses == 0 || replay.seen.pauses != pauses) {
      std::fprintf(stderr, "page pauses: %zu by the door, %zu by the replay\n", pauses, replay.seen.pauses);
      return 1;
    }
    const double door = (big.end.cpu - small.end.cpu) / static_cast<double>(pauses);
    const double least = replay.end.cpu / static_cast<double>(pauses);
    perPage.push_back(door);
    replayPerPage.push_back(least);
    ratio.push_back(door / least);
    bare.push_back(small.end.cpu);
    keyToPage.push_back(Summary(big.seen.keyToPage).median);
    replayKey.push_back(Summary(replay.seen.keyToPage).median);
  }
  // The system calls of one more run each, counted by strace, and the
  // signals delivered (each handler returns through rt_sigreturn).
  const Traced big = TracedRun(b), small = TracedRun(tiny);
  const Figure p = Summary(perPage), k = Summary(keyToPage), s = Summary(bare), rp = Summary(replayPerPage),
               rk = Summary(replayKey), r = Summary(ratio);
  std::printf("item: %d pages of plain pipe-coded lines (%zu page pauses answered as they come); %d runs in turns\n",
              pages, pauses, kRuns);
  std::printf("door CPU per page            : %s (target <= 25 us)\n", Spread(p, 1e6, "us").c_str());
  std::printf("  (the call itself           : %s CPU, with a one-line item, taken off)\n",
              Spread(s, 1e3, "ms").c_str());
  std::printf("replay CPU per page          : %s (the same bytes, waiting for each key)\n",
              Spread(rp, 1e6, "us").c_str());
  std::printf("ratio door/replay            : %.2fx, run by run %.2f-%.2f\n", r.median, r.low, r.high);
  std::printf("key to the next page's bytes : %s (median of each run's pauses; target < 0.1 ms)\n",
              Spread(k, 1e3, "ms").c_str());
  std::printf("  the same from the replay   : %s\n", Spread(rk, 1e3, "ms").c_str());
  if (big.calls >= 0 && small.calls >= 0) {
    std::printf("system calls per page        : %.2f (strace -c -f, %ld calls less %ld with a one-line item, over %zu "
                "pauses; target <= 2)\n",
                static_cast<double>(big.calls - small.calls) / static_cast<double>(big.pauses), big.calls,
                small.calls, big.pauses);
    std::printf("signals delivered            : %ld (%ld with a one-line item; target 0 at the pauses)\n",
                big.signals, small.signals);
  } else {
    std::printf("system calls per page        : not counted (strace did not run)\n");
  }
  fs::remove_all(b.root);
  fs::remove_all(tiny.root);
  return 0;
}

// Private memory of a process in kB: its own pages, clean and dirty.
long PrivateKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long kb = 0, total = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Private_Clean:" || key == "Private_Dirty:") {
      in >> kb >> unit;
      total += kb;
    }
  }
  return total;
}

// POST and PACK on the store, one after the other, until `stop` has been
// closed by the other side: what the other nodes of a BBS do meanwhile.
// Writes the runs made and the runs that failed to `report`.
void WriteMeanwhile(const Bbs& b, int stop, int report) {
  const std::string item = b.progDir + "MEANWHILE.TXT";
  std::ofstream(item, std::ios::binary) << ItemText(2 * 1024, false);
  long runs = 0, failed = 0;
  for (;;) {
    pollfd p{stop, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) break;
    const bool post = runs % 2 == 0;
    const std::vector<std::string> argv =
        post ? std::vector<std::string>{b.program, "POST", "MEANWHILE.TXT", "/T\"Meanwhile\""}
             : std::vector<std::string>{b.program, "PACK"};
    if (Reap(Spawn(b, argv, -1, false)).rc != 0) ++failed;
    ++runs;
  }
  const long counts[2] = {runs, failed};
  if (write(report, counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) _exit(1);
}

int Memory(const std::string& korvel, int sessions) {
  Bbs b = MakeBbs(korvel);
  PostItem(b, ItemText(20 * 1024, false));
  struct Session {
    pid_t pid;
    int fd;
    std::string got;
    bool inItem = false, ready = false;
  };
  std::vector<Session> all;
  for (int i = 0; i < sessions; ++i) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      std::fprintf(stderr, "no socket pair for session %d (raise ulimit -n)\n", i + 1);
      return 1;
    }
    pid_t pid = Spawn(b, {b.program, "READ", "1", "1", "38400"}, sv[1], false, {"KORVEL_COM1=fd:3"});
    close(sv[1]);
    all.push_back(Session{pid, sv[0], {}});
  }
  // Each caller passes the title's pause and stops at the item's first page
  // pause: every door is then in the middle of showing its item.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  size_t ready = 0;
  char buf[65536];
  while (ready < all.size() && Clock::now() < deadline) {
    std::vector<pollfd> fds;
    for (const Session& s : all) fds.push_back(pollfd{s.fd, static_cast<short>(s.ready ? 0 : POLLIN), 0});
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (size_t i = 0; i < all.size(); ++i) {
      Session& s = all[i];
      if (s.ready || (fds[i].revents & POLLIN) == 0) continue;
      ssize_t n = read(s.fd, buf, sizeof buf);
      if (n <= 0) {
        std::fprintf(stderr, "session %zu ended early\n", i + 1);
        return 1;
      }
      s.got.append(buf, static_cast<size_t>(n));
      if (!s.inItem && s.got.find(kPause) != std::string::npos) {
        s.inItem = true;
        s.got.clear();
        if (write(s.fd, " ", 1) != 1) return 1;
      } else if (s.inItem && s.got.find(kBody) != std::string::npos && s.got.find(kPause) != std::string::npos) {
        s.ready = true;
        ++ready;
      }
    }
  }
  if (ready < all.size()) {
    std::fprintf(stderr, "only %zu of %zu sessions reached the item\n", ready, all.size());
    return 1;
  }
  // From now on POST and PACK work on the same store.
  int stop[2], report[2];
  if (pipe(stop) != 0 || pipe(report) != 0) return 1;
  const pid_t writer = fork();
  if (writer == 0) {
    close(stop[1]);
    close(report[0]);
    for (Session& s : all) close(s.fd);
    WriteMeanwhile(b, stop[0], report[1]);
    _exit(0);
  }
  close(stop[0]);
  close(report[1]);
  // Caller by caller, a key at his page pause and the time to the first
  // bytes of the next page, read up to its pause; three pages each.
  constexpr int kRounds = 3;
  constexpr int kPageWaitMs = 10000;
  std::vector<double> keyToPage, kb;
  size_t errors = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < all.size(); ++i) {
      Session& s = all[i];
      s.got.clear();
      if (write(s.fd, " ", 1) != 1) {
        ++errors;
        continue;
      }
      const Clock::time_point key = Clock::now();
      bool first = true, paused = false;
      while (!paused) {
        pollfd p{s.fd, POLLIN, 0};
        if (poll(&p, 1, kPageWaitMs) <= 0) break;
        const ssize_t n = read(s.fd, buf, sizeof buf);
        if (n <= 0) break;
        if (first) keyToPage.push_back(Seconds(Clock::now() - key));
        first = false;
        s.got.append(buf, static_cast<size_t>(n));
        paused = s.got.find(kPause) != std::string::npos;
      }
      if (!paused) {
        std::fprintf(stderr, "session %zu: no next page in round %d\n", i + 1, round + 1);
        ++errors;
      }
    }
    // Memory is taken in the middle, with the store being written.
    if (round == 0)
      for (const Session& s : all) kb.push_back(static_cast<double>(PrivateKb(s.pid)));
  }
  close(stop[1]);
  long counts[2] = {0, 0};
  if (read(report[0], counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) ++errors;
  close(report[0]);
  Reap(writer);
  errors += static_cast<size_t>(counts[1]);
  // The floor: what the smallest program of the system keeps for itself
  // while it waits (sleep, with its C library), started the same way.
  pid_t sleeper = Spawn(b, {"sleep", "30"}, -1, false);
  const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(200);
  while (Clock::now() < settle) poll(nullptr, 0, 20);
  const double floor = static_cast<double>(PrivateKb(sleeper));
  kill(sleeper, SIGTERM);
  Reap(sleeper);
  for (Session& s : all) close(s.fd);  // the callers hang up; the doors end
  size_t badEnds = 0;
  for (Session& s : all) badEnds += Reap(s.pid).rc != 0 ? 1 : 0;
  errors += badEnds;
  std::sort(keyToPage.begin(), keyToPage.end());
  const auto quantile = [&](double q) {
    return keyToPage.empty() ? 0.0 : keyToPage[std::min(keyToPage.size() - 1, static_cast<size_t>(q * keyToPage.size()))];
  };
  const Figure f = Summary(kb);
  std::printf("%d READ sessions on one store, each in the middle of a 20 KB item; POST and PACK meanwhile\n",
              sessions);
  std::printf("private memory per session: %.0f kB (spread %.0f-%.0f kB; target <= 300 kB)\n", f.median, f.low,
              f.high);
  std::printf("sleep(1) waiting, the floor: %.0f kB; ratio %.2fx\n", floor, floor > 0 ? f.median / floor : 0.0);
  std::printf("key to the next page's bytes: median %.3f ms, p99 %.3f ms, most %.3f ms over %zu pages (target p99 < "
              "1 ms)\n",
              quantile(0.5) * 1e3, quantile(0.99) * 1e3, keyToPage.empty() ? 0.0 : keyToPage.back() * 1e3,
              keyToPage.size());
  std::printf("meanwhile: %ld runs of POST and PACK, %ld failed\n", counts[0], counts[1]);
  std::printf("errors: %zu (pages that did not come, failed POST or PACK runs, and %zu doors that ended with a bad "
              "exit code; target 0)\n",
              errors, badEnds);
  fs::remove_all(b.root);
  return errors == 0 ? 0 : 1;
}

int Startup(const std::string& korvel) {
  Bbs b = MakeBbs(korvel);
  PostItem(b, ItemText(0, false));
  // The session waits one second when it opens a caller's line, as the
  // door has always done: that is not start-up and is taken off.
  constexpr double kOpeningWait = 1.0;
  constexpr int kRuns = 21;
  std::vector<double> door, truth, ratio;
  for (int run = 0; run < kRuns; ++run) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    const Clock::time_point start = Clock::now();
    pid_t pid = Spawn(b, {b.program, "READ", "1", "1", "38400"}, sv[1], false, {"KORVEL_COM1=fd:3"});
    close(sv[1]);
    char c;
    if (read(sv[0], &c, 1) != 1) {
      std::fprintf(stderr, "the door sent nothing\n");
      return 1;
    }
    const double first = Seconds(Clock::now() - start) - kOpeningWait;
    close(sv[0]);
    Reap(pid);
    const Clock::time_point trueStart = Clock::now();
    Reap(Spawn(b, {"/bin/true"}, -1, false));
    const double t = Seconds(Clock::now() - trueStart);
    door.push_back(first);
    truth.push_back(t);
    ratio.push_back(first / t);
  }
  const Figure d = Summary(door), t = Summary(truth), r = Summary(ratio);
  std::printf("READ to the caller's first byte, less the 1 s wait at opening: %s\n", Spread(d, 1e3, "ms").c_str());
  std::printf("/bin/true started and ended                                 : %s\n", Spread(t, 1e3, "ms").c_str());
  std::printf("ratio: %.2fx, run by run %.2f-%.2f (target <= 1.8x)\n", r.median, r.low, r.high);
  fs::remove_all(b.root);
  return 0;
}

int Telnet(const std::string& korvel) {
  Bbs b = MakeBbs(korvel);
  PostItem(b, ItemText(20 * 1024, false));
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "no loopback listener\n");
    return 1;
  }
  // A caller connects; the door (or the replay) gets the accepted line.
  auto connection = [&](int& caller, int& line) {
    caller = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    line = accept(listener, nullptr, nullptr);
    return line >= 0;
  };
  std::string sent;
  constexpr int kRuns = 11;
  std::vector<double> shown, cpu, replayShown, replayCpu;
  size_t pauses = 0;
  for (int run = 0; run <= kRuns; ++run) {
    int caller = -1, line = -1;
    if (!connection(caller, line)) return 1;
    pid_t door = Spawn(b, {b.program, "READ", "1", "1", "38400"}, line, false, {"KORVEL_COM1=fd:3,telnet"});
    close(line);
    Caller c;
    c.keep = run == 0;
    Answer(caller, c);
    const Ended e = Reap(door);
    close(caller);
    if (!c.ended) {
      std::fprintf(stderr, "the item was not shown completely (exit %d)\n", e.rc);
      return 1;
    }
    if (run == 0) {
      // The first run only keeps the bytes the replay sends.
      sent = c.got.substr(c.bodyAt);
      continue;
    }
    pauses = c.pauses;
    shown.push_back(Seconds(c.endTime - c.bodyTime));
    cpu.push_back(e.cpu);
    if (!connection(caller, line)) return 1;
    Replayed r = RunReplay(caller, line, sent);
    if (!r.seen.ended) return 1;
    replayShown.push_back(Seconds(r.seen.endTime - r.seen.bodyTime));
    replayCpu.push_back(r.end.cpu);
  }
  close(listener);
  std::printf("a 20 KB item over loopback TCP to a telnet caller, %zu page pauses answered as they come\n", pauses);
  std::printf("first line to the end prompt: %s\n", Spread(Summary(shown), 1e3, "ms").c_str());
  std::printf("  the same bytes replayed   : %s\n", Spread(Summary(replayShown), 1e3, "ms").c_str());
  std::printf("door CPU for the whole call : %s\n", Spread(Summary(cpu), 1e3, "ms").c_str());
  std::printf("  the replay's CPU          : %s\n", Spread(Summary(replayCpu), 1e3, "ms").c_str());
  std::printf("ratio door/replay           : %.2fx in time, %.2fx in CPU (medians)\n",
              Summary(shown).median / Summary(replayShown).median, Summary(cpu).median / Summary(replayCpu).median);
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
  if (!ReadUntil(sv[0], got, kPause.c_str())) {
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
    int left = static_cast<int>(seconds * 1000 -
                                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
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
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s output|pages|memory|startup|telnet|idle|idle-editor KORVEL [NUMBER]\n", argv[0]);
    return 2;
  }
  // A caller's key may go to a door that has just ended.
  signal(SIGPIPE, SIG_IGN);
  const std::string mode = argv[1], korvel = argv[2];
  const char* number = argc > 3 ? argv[3] : nullptr;
  if (mode == "output") return Output(korvel, number != nullptr ? std::atof(number) : 20.0);
  if (mode == "pages") return Pages(korvel, number != nullptr ? std::atoi(number) : 1000);
  if (mode == "memory") return Memory(korvel, number != nullptr ? std::atoi(number) : 1000);
  if (mode == "startup") return Startup(korvel);
  if (mode == "telnet") return Telnet(korvel);
  if (mode == "once") return Once(korvel, number != nullptr ? std::atof(number) : 20.0, 0);
  if (mode == "once-pages") return Once(korvel, 0, number != nullptr ? std::atoi(number) : 1000);
  if (mode == "idle") return Idle(korvel, number != nullptr ? std::atoi(number) : 10, false);
  if (mode == "idle-editor") return Idle(korvel, number != nullptr ? std::atoi(number) : 10, true);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
