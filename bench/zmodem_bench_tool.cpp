// Download throughput of an attached file by Zmodem: a caller with lrzsz's
// rz on his end of a socket pair receives a file through the door (READ,
// the item's FILE line, protocol Z: the door runs sz with the line), and
// the same over a telnet line (the door relays sz through the telnet
// filter; the caller's telnet undoes the doubled 0xFF), against sz
// straight to rz over the same kind of socket pair. The three are run in
// turns; each figure is the median of the rounds, with its spread.
//
//   zmodem_bench_tool download KORVEL [MEGABYTES]   (five rounds)
//
// The time is taken from the caller's start of rz to its end (for the
// direct pair, from starting both programs to the end of both). Every
// program writes its standard error to a file, as the door's child does.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/child_program.h"
#include "platform/os/dos_path.h"
#include "store/news_record.h"
#include "support/door_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvel::testing::DoorProcess;
using korvel::testing::LineKind;
using korvel::testing::TempBbs;

namespace {

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "zmodem bench: %s\n", why.c_str());
  std::exit(1);
}

std::string ProgramDir(const char* name) {
  std::string path;
  if (korvel::platform::FindProgram(name, path) != 0) Fail(std::string(name) + " is not on the PATH (lrzsz)");
  return korvel::platform::DirectoryPart(path);
}

void Configure(TempBbs& bbs) {
  const std::string bytes = bbs.ReadProgramFile("KORVEL.CFG");
  if (bytes.size() != korvel::NewsConfig::kSize) Fail("no KORVEL.CFG");
  korvel::NewsConfig c;
  std::copy(bytes.begin(), bytes.end(), c.bytes.begin());
  c.SetProtocolPath(ProgramDir("sz"));
  c.SetZmodemCommand("sz -b %F");
  c.SetUpdateDownloadCount(false);
  c.SetMemorySwapping(0);
  bbs.WriteProgramFile("KORVEL.CFG", std::string(reinterpret_cast<const char*>(c.bytes.data()), c.kSize));
}

void Expect(DoorProcess& door, const std::string& text) {
  if (!door.WaitFor(text, 60000)) Fail("the door did not show \"" + text + "\"");
}

// One download through the door; the seconds rz ran.
double ThroughTheDoor(TempBbs& bbs, LineKind line, const std::string& received, size_t size) {
  DoorProcess door(bbs, {"READ", "1", "1", "38400"}, line);
  if (!door.Start()) Fail(door.Error());
  Expect(door, "Press any key");
  door.Send(" ");
  Expect(door, "Do you wish to receive this file? [No]: ");
  door.Send("Y");
  Expect(door, "Protocol (");
  Expect(door, "): ");
  door.Send("Z");
  Expect(door, "Z\r\n\r\n");
  const auto start = Clock::now();
  if (door.RunOnCallerEnd({"rz", "-b", "-y"}, received, 600000) != 0) Fail("rz failed");
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  if (fs::file_size(received + "/BIG.BIN") != size) Fail("the received file is short");
  fs::remove(received + "/BIG.BIN");
  fs::remove(received + "/program.err");
  Expect(door, "(R)eread");
  door.Send("\r");
  if (door.WaitExit(60000) != 0) Fail("the door did not end well");
  return took;
}

// sz straight to rz over a socket pair; the seconds until both ended.
double Straight(const std::string& file, const std::string& received) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
  const auto start = Clock::now();
  // Standard error to a file, as the door's and the caller's programs have
  // it (sz reports its progress there all along).
  auto run = [&](int line, const char* dir, std::vector<std::string> argv) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir) != 0) _exit(126);
      dup2(line, 0);
      dup2(line, 1);
      const int err = open((received + "/" + argv[0] + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  };
  const pid_t sender = run(pair[0], "/", {"sz", "-b", file});
  const pid_t receiver = run(pair[1], received.c_str(), {"rz", "-b", "-y"});
  close(pair[0]);
  close(pair[1]);
  int status = 0;
  bool ok = waitpid(sender, &status, 0) == sender && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ok = waitpid(receiver, &status, 0) == receiver && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) Fail("sz to rz failed");
  fs::remove(received + "/BIG.BIN");
  fs::remove(received + "/sz.err");
  fs::remove(received + "/rz.err");
  return took;
}

struct Figure {
  double median = 0, low = 0, high = 0;
};

Figure Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

void Show(const char* what, const Figure& f, double megabytes) {
  std::printf("%-28s %7.3f s  %6.1f MB/s  (spread %.3f-%.3f s)\n", what, f.median, megabytes / f.median, f.low,
              f.high);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "download") {
    std::fprintf(stderr, "usage: zmodem_bench_tool download KORVEL [MEGABYTES]\n");
    return 2;
  }
  const std::string korvel = fs::absolute(argv[2]);
  const int megabytes = argc > 3 ? std::atoi(argv[3]) : 50;
  constexpr int rounds = 5;
  setenv("KORVEL_BIN_DIR", fs::path(korvel).parent_path().c_str(), 1);

  TempBbs bbs;
  korvel::fixture::AreaDescription area;
  area.DirBaseName = "FILES";
  area.FileDir = "C:\\FILES\\";
  bbs.Host.Areas = {area};
  bbs.PrimeStore();
  Configure(bbs);
  const std::string file = bbs.Root() + "/FILES/BIG.BIN";
  {
    std::string bytes(static_cast<size_t>(megabytes) << 20, '\0');
    uint32_t state = 1;
    for (char& b : bytes) {
      state = state * 1103515245u + 12345u;
      b = static_cast<char>(state >> 23);
    }
    korvel::testing::WriteFileBytes(file, bytes);
  }
  if (bbs.Post("A big file.\r\n;FILE C:\\FILES\\BIG.BIN\r\n", {"/T\"Big", "file\""}).ExitCode != 0) Fail("POST");
  const std::string received = bbs.Root() + "/received";
  fs::create_directories(received);
  const size_t size = fs::file_size(file);

  std::vector<double> door, telnet, straight;
  for (int round = 0; round < rounds; ++round) {
    door.push_back(ThroughTheDoor(bbs, LineKind::kSocket, received, size));
    straight.push_back(Straight(file, received));
    telnet.push_back(ThroughTheDoor(bbs, LineKind::kTelnet, received, size));
    straight.push_back(Straight(file, received));
  }
  const Figure d = Of(door), t = Of(telnet), s = Of(straight);
  std::printf("Zmodem download of %d MB, %d rounds\n", megabytes, rounds);
  Show("through the door (socket)", d, megabytes);
  Show("through the door (telnet)", t, megabytes);
  Show("sz straight to rz", s, megabytes);
  std::printf("ratio door/straight (socket): %.2fx (target at most 1.1x)\n", d.median / s.median);
  std::printf("ratio door/straight (telnet): %.2fx (target at most 1.3x)\n", t.median / s.median);
  return 0;
}
