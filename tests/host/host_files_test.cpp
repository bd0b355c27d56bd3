// Reading the host's files, the caller values taken from them, and the
// scheme colour codes as an ANSI caller receives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "comm/colour.h"
#include "comm/session.h"
#include "fixture/host_fixture.h"
#include "host/host_files.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using fixture::HostDescription;
using fixture::UserDescription;

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void Set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Runs `body` in a child process with its standard output captured; the
// ways out of the host readers end the process, so they are observed there.
struct ChildResult {
  int exitCode = -1;
  std::string output;
};
ChildResult RunInChild(const std::function<void()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    body();
    fflush(stdout);
    _exit(77);  // the body was expected not to return
  }
  close(pipeFds[1]);
  ChildResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

HostDescription HostAt(const std::string& main, const std::string& sysop) {
  HostDescription h;
  h.MainDir = main;
  h.DataDir = main + "DATA\\";
  h.TextDir = main + "TEXT\\";
  h.LogDir = main + "LOGS\\";
  h.SysopName = sysop;
  h.Schemes = {fixture::SchemeDescription{}};
  return h;
}

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("KORVEL_DRIVE_C", root_);
    env_.Set("RENEGADE", std::nullopt);
    env_.Set("BBS", std::nullopt);
    env_.Set("PATH", "/nonexistent-korvel-dir");
  }
  void TearDown() override {
    if (!oldCwd_.empty()) fs::current_path(oldCwd_);
  }
  void Write(const HostDescription& h) { ASSERT_EQ(fixture::WriteHost(h, root_), ""); }
  void EnterDir(const std::string& linuxDir) {
    oldCwd_ = fs::current_path();
    fs::current_path(linuxDir);
  }

  testing::ScratchDir scratch_{"host"};
  const std::string root_ = scratch_.Path();
  std::string oldCwd_;
  EnvGuard env_;
};

// Four hosts told apart by their SysOp; the environment decides which one
// is found.
TEST_F(HostFilesTest, LocatesRenegadeDat) {
  Write(HostAt("C:\\ENV\\", "From RENEGADE"));
  Write(HostAt("C:\\BBSVAR\\", "From BBS"));
  Write(HostAt("C:\\ONPATH\\", "From PATH"));
  Write(HostAt("C:\\HERE\\", "From cwd"));
  struct Case {
    std::optional<std::string> renegade, bbs;
    bool onPath;
    const char* sysop;
  };
  const Case cases[] = {
      {"C:\\ENV", "C:\\BBSVAR", true, "From RENEGADE"},
      {"C:\\ENV\\", std::nullopt, false, "From RENEGADE"},
      {"", "C:\\BBSVAR", true, "From BBS"},
      {std::nullopt, "C:\\BBSVAR\\", false, "From BBS"},
      {"", "", true, "From PATH"},
      {std::nullopt, std::nullopt, false, "From cwd"},
  };
  EnterDir(root_ + "/HERE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sysop);
    env_.Set("RENEGADE", c.renegade);
    env_.Set("BBS", c.bbs);
    env_.Set("PATH", c.onPath ? "/nonexistent-korvel-dir:" + root_ + "/ONPATH" : "/nonexistent-korvel-dir");
    // A file not found ends the process, so each case runs in a child.
    ChildResult r = RunInChild([] {
      HostValues host;
      LoadHostConfig(host);
      std::printf("sysop=%s\n", host.Config.SysopName().c_str());
      std::fflush(stdout);
      _exit(0);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find(std::string("sysop=") + c.sysop + "\n"), std::string::npos) << r.output;
  }
}

// Where RENEGADE.DAT was looked for, for the line that says it is not
// there: the setting and how its drive was mapped, or every path tried.
TEST_F(HostFilesTest, AMissingRenegadeDatNamesWhereItWasLookedFor) {
  EnterDir(root_);
  struct Case {
    std::optional<std::string> renegade, bbs, drive;
    std::string said;
  };
  const Case cases[] = {
      {"C:\\NOWHERE", std::nullopt, root_,
       "Cannot open " + root_ + "/NOWHERE/RENEGADE.DAT (RENEGADE=C:\\NOWHERE, KORVEL_DRIVE_C=" + root_ +
           "): No such file or directory"},
      {std::nullopt, "C:\\RG", std::nullopt,
       "Cannot open /RG/RENEGADE.DAT (BBS=C:\\RG, KORVEL_DRIVE_C not set, so C: is /): No such file or directory"},
      {"/srv/none", std::nullopt, root_, "Cannot open /srv/none/RENEGADE.DAT (RENEGADE=/srv/none): No such file or directory"},
      {std::nullopt, std::nullopt, root_,
       "Cannot find RENEGADE.DAT (RENEGADE and BBS not set): tried /nonexistent-korvel-dir/RENEGADE.DAT and " + root_ +
           "/RENEGADE.DAT"},
  };
  for (const Case& c : cases) {
    env_.Set("RENEGADE", c.renegade);
    env_.Set("BBS", c.bbs);
    env_.Set("KORVEL_DRIVE_C", c.drive);
    env_.Set("PATH", "/nonexistent-korvel-dir:/nonexistent-korvel-dir");  // one directory twice: tried once
    EXPECT_EQ(LocateHostConfig().Unopened(ENOENT), c.said);
  }
}

TEST_F(HostFilesTest, ConfigAndStringsAreRead) {
  HostDescription h = HostAt("C:\\RG\\", std::string(40, 'S'));
  h.TextDir = "C:\\RG\\TEXT\\";
  h.LogDir = "C:\\RG\\" + std::string(120, 'L');
  h.Ratios = {{30, -7}, {255, 12}};
  h.PausePrompt = "^1More?";
  Write(h);
  env_.Set("RENEGADE", "C:\\RG");
  HostValues host;
  LoadHostConfig(host);
  EXPECT_EQ(host.Config.SysopName(), std::string(40, 'S'));
  EXPECT_EQ(host.Config.TextDir(), "C:\\RG\\TEXT\\");
  EXPECT_EQ(host.Config.LogDir(), "C:\\RG\\" + std::string(120, 'L'));
  EXPECT_EQ(host.Config.DataDir(), "C:\\RG\\DATA\\");
  EXPECT_EQ(host.Config.Ratio(30), -7);
  EXPECT_EQ(host.Config.Ratio(255), 12);
  EXPECT_EQ(host.Config.Ratio(31), 0);
  EXPECT_EQ(host.Strings.PausePrompt(), "^1More?");
}

HostDescription UserHost() {
  HostDescription h = HostAt("C:\\RG\\", "Sysop");
  UserDescription first;  // record 0: a TTY caller with no time
  first.MinutesLeft = 0;
  UserDescription u;
  u.Handle = std::string(36, 'h');
  u.RealName = "Tamsin Vey of the Long Name Family Estate";
  u.FirstOnDate = "02/03/91";
  u.LastOnDate = "11/05/93";
  u.Flags = {12, 15};
  u.MinutesLeft = 90;
  u.CallCount = 40000;
  u.Level = 200;
  u.SchemeNumber = 2;
  UserDescription ansi, tty, avatar;
  ansi.Flags = {15};
  ansi.Handle = "A";
  avatar.Flags = {12};
  tty.Flags = {14, 13};
  avatar.MinutesLeft = -1;
  tty.SchemeNumber = 0;
  h.Users = {first, u, ansi, avatar, tty};
  fixture::SchemeDescription second;
  second.Colours = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79};
  h.Schemes.push_back(second);
  return h;
}

TEST_F(HostFilesTest, UserRecordFillsTheSession) {
  Write(UserHost());
  env_.Set("RENEGADE", "C:\\RG\\");
  HostValues host;
  LoadHostConfig(host);
  LoadHostUser(host, 1);
  const Session& s = Sess();
  EXPECT_EQ(s.Caller.UserHandle, std::string(35, 'h'));
  EXPECT_EQ(s.Caller.UserName, std::string("Tamsin Vey of the Long Name Family Estate").substr(0, 35));
  EXPECT_EQ(s.Caller.FirstCallDate, "02/03/91");
  EXPECT_EQ(s.Caller.LastCallDate, "11/05/93");
  EXPECT_EQ(s.Emulation, 2);  // flags 12 and 15: AVATAR wins
  EXPECT_EQ(s.Caller.SecondsLeft, 5400);
  EXPECT_EQ(s.Caller.TimesOn, 40000);
  EXPECT_EQ(s.Caller.LastCallTime, "00:00");
  EXPECT_EQ(s.Caller.SecurityLevel, 200);
  EXPECT_EQ(s.Caller.UserNumber, 1);
  EXPECT_EQ(host.Scheme.Colour(0), 0x70);
  EXPECT_EQ(host.Scheme.Colour(9), 0x79);

  struct Case { int32_t number; uint8_t emulation; int32_t seconds; };
  for (const Case& c : {Case{2, 1, 3600}, Case{3, 2, -60}, Case{0, 0, 0}}) {
    LoadHostUser(host, c.number);
    EXPECT_EQ(Sess().Emulation, c.emulation) << c.number;
    EXPECT_EQ(Sess().Caller.SecondsLeft, c.seconds) << c.number;
    EXPECT_EQ(Sess().Caller.UserNumber, c.number) << c.number;
  }
}

// The record accessors read the offsets the fixture wrote.
TEST_F(HostFilesTest, UserFlagsAndLetters) {
  UserDescription u;
  u.Flags = {0, 7, 14, 23};
  u.LetterFlags = "AQZ";
  u.GLetter = 'K';
  u.PValue = -5;
  u.ZCount = 65535;
  u.DValue = 77;
  HostUser rec;
  rec.bytes = fixture::UserRecord(u);
  for (int f = 0; f < 24; ++f) EXPECT_EQ(rec.Flag(f), f == 0 || f == 7 || f == 14 || f == 23) << f;
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(rec.Letter(c), c == 'A' || c == 'Q' || c == 'Z') << c;
  EXPECT_FALSE(rec.Letter('@'));
  EXPECT_FALSE(rec.Flag(24));
  EXPECT_EQ(rec.GLetter(), 'K');
  EXPECT_EQ(rec.PValue(), -5);
  EXPECT_EQ(rec.ZCount(), 65535);
  EXPECT_EQ(rec.DValue(), 77);
}

// The ways out: missing files end with exit code 5 and their console message,
// records the files do not hold with runtime failure 100.
TEST_F(HostFilesTest, MissingFilesAndRecords) {
  const HostDescription h = UserHost();
  Write(h);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int32_t user;
    int exitCode;
    std::string message;
  };
  const std::string dataDir = root_ + "/RG/DATA/";
  const Case cases[] = {
      {"no RENEGADE.DAT", [&] { env_.Set("RENEGADE", "C:\\NOWHERE"); }, 1, 5,
       "* Unable to open RENEGADE.DAT data file.  Please move switch into the main\r\n"
       "  BBS directory, or create a SET BBS= or SET RENEGADE= environment variable.\r\n"},
      {"no STRING.DAT", [&] { fs::remove(dataDir + "STRING.DAT"); }, 1, 5,
       "* Unable to open STRING.DAT data file.\r\n"},
      {"no USERS.DAT", [&] { fs::remove(dataDir + "USERS.DAT"); }, 1, 5,
       "* Unable to open USER.DAT data file.\r\n"},
      {"no SCHEME.DAT", [&] { fs::remove(dataDir + "SCHEME.DAT"); }, 1, 5,
       "* Unable to open SCHEME.DAT colour file.\r\n"},
      {"user beyond the end", [] {}, 5, 100, ""},
      {"negative user", [] {}, -1, 100, ""},
      {"scheme 0", [] {}, 4, 100, ""},
      {"scheme beyond the end", [&] { fs::resize_file(dataDir + "SCHEME.DAT", 231); }, 1, 100, ""},
      {"short RENEGADE.DAT", [&] { fs::resize_file(root_ + "/RG/RENEGADE.DAT", 9470); }, 1, 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(h);
    env_.Set("RENEGADE", "C:\\RG");
    c.prepare();
    ChildResult r = RunInChild([&c] {
      HostValues host;
      LoadHostConfig(host);
      LoadHostUser(host, c.user);
    });
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (!c.message.empty()) {
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
  }
}

// A remote ANSI session on a socket pair: what SendSchemeText sends is read
// from the caller's end. The caller reads all the time, as a
// terminal does, because flushing waits until the line has taken the bytes.
class SchemeOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    caller_ = fds[0];
    fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
    stop_ = false;
    reader_ = std::thread(ReadCaller);
    setenv("KORVEL_COM1", ("fd:" + std::to_string(fds[1])).c_str(), 1);
    InitDoorUnit();
    OpenSession(1, 2400, 2400, "Tamsin Vey", "Quiet Fox", 3600, 1, 0);
    fixture::SchemeDescription s;
    s.Colours = {0x07, 0x0F, 0x03, 0x0B, 0x0A, 0x09, 0x0E, 0x0D, 0x0C, 0x04};
    scheme_.bytes = fixture::SchemeRecord(s);
  }
  static void TearDownTestSuite() {
    stop_ = true;
    reader_.join();
  }

  // Reads and stores under the lock, so that once the line's queue is empty
  // every byte taken from it is in `received_`.
  static void ReadCaller() {
    while (!stop_) {
      pollfd p{caller_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      char buf[4096];
      ssize_t n;
      while ((n = read(caller_, buf, sizeof buf)) > 0) received_.append(buf, static_cast<size_t>(n));
    }
  }

  // Bytes the caller has received since the last call.
  static std::string Received() {
    FlushOutput();
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(received_);
    return out;
  }

  // Every case starts from yellow on blue, so each colour change shows.
  void SetUp() override {
    SetAttr(0x1E);
    Received();
  }

  static int caller_;
  static std::thread reader_;
  static std::atomic<bool> stop_;
  static std::mutex mutex_;
  static std::string received_;
  static HostScheme scheme_;
};
HostScheme SchemeOutputTest::scheme_;
int SchemeOutputTest::caller_ = -1;
std::thread SchemeOutputTest::reader_;
std::atomic<bool> SchemeOutputTest::stop_{false};
std::mutex SchemeOutputTest::mutex_;
std::string SchemeOutputTest::received_;

TEST_F(SchemeOutputTest, CodesAsAnAnsiCallerGetsThem) {
  struct Case { const char* text; int newlines; std::string bytes; };
  const Case cases[] = {
      {"a|5xb", 0, "a|5xb"},                        // not a code: sent as text
      {"ab|9", 0, "ab|9"},                          // a single digit at the end
      {"ab|07", 0, "ab\x1b[0;44m"},                 // a code at the very end
      {"|18x", 0, "\x1b[42mx"},                     // background 2, foreground kept
      {"|09x", 0, "\x1b[1;34;44mx"},                // foreground 9, background kept
      {"|3x|", 0, "|3x|"},
      {"^3go", 0, "\x1b[1;36;40mgo"},              // scheme colour 3
      {"^2|05z", 0, "\x1b[0;36;40m\x1b[0;35;40mz"},  // a pipe code right after a ^ code
      {"x^", 0, "x"},                               // a lone ^ at the end vanishes
      {"x^ay", 0, "xy"},                            // ^ before a non-digit: both go
      {"hi", 2, "hi\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SetAttr(0x1E);
    Received();
    SendSchemeText(scheme_, c.text, c.newlines);
    EXPECT_EQ(Received(), c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace korvel
