// Start-up, log, help screens, exit report and error capture, seen from the
// outside: the real program runs against a host built by the fixture builder.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixture/host_fixture.h"
#include "store/news_record.h"
#include "store/seal.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/scratch_dir.h"

// POSIX leaves it to the program to declare this. The array ends in a null pointer, which is what
// stops the loop in Environment().
extern char** environ;

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) { return testing::ReadFileBytes(path); }
void WriteFile(const fs::path& path, const std::string& bytes) { testing::WriteFileBytes(path, bytes); }

// Times in log lines vary with the running clock: "# 10:20:31  " -> "# T  ".
std::string MaskTimes(const std::string& log) {
  // Group 1 keeps the mark that opens a log line, so only the clock is replaced. The heading line
  // carries a date but no time and passes through unchanged, which lets the tests compare it
  // literally.
  static const std::regex kTime("([#?%>]) [0-9]{2}:[0-9]{2}:[0-9]{2}  ");
  return std::regex_replace(log, kTime, "$1 T  ");
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moving on by one character rather than by the length of the match counts overlapping finds
  // too: "aa" occurs twice in "aaa". The texts counted here cannot overlap themselves, so the
  // tests see plain occurrences.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The banner every run shows first, as plain console text (∙ as UTF-8).
const std::string kBanner =
    "\r\nKORVEL v3.01 \u2219 November 6th, 1993 \u2219 Renegade News Manager and Display Door\n\r";

class DoorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KORVEL_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "KORVEL_BIN_DIR not set";
    binary_ = fs::path(bin) / "korvel";
    root_ = base_ / "root";
    prog_ = base_ / "prog";
    work_ = base_ / "work";
    fs::create_directories(prog_);
    fs::create_directories(work_);
    host_.Users.push_back({});
    host_.Users[0].Handle = "THE CALLER";
    host_.Users[0].RealName = "Ann Caller";
    host_.Users[0].Flags = {15};
    host_.Schemes.push_back({});
    host_.PausePrompt = "[Pause]";
    ASSERT_EQ(fixture::WriteHost(host_, root_.string()), "");
    // The program directory is where the program is started from.
    fs::create_symlink(binary_, prog_ / "korvel");
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      // rfind with position 0 is a test for a prefix. Settings of the developer's own shell that
      // would point the program at another host, or change its clock or ports, are dropped here
      // before the test's own values are added.
      if (v.rfind("RENEGADE=", 0) == 0 || v.rfind("BBS=", 0) == 0 || v.rfind("KORVEL_", 0) == 0) continue;
      env.push_back(v);
    }
    for (const auto& [k, v] : fixture::HostEnvironment(host_, root_.string())) env.push_back(k + "=" + v);
    // Fixes the starting moment of the program's clock. The dates in the log heading and the
    // posting date and time of the installation item are compared with literals that depend on it.
    env.push_back("KORVEL_NOW=1993-11-06 10:20:30");
    for (const std::string& e : extraEnv_) env.push_back(e);
    return env;
  }

  // Starts the program; with a channel descriptor it becomes fd 3, port 1.
  // Console keys, when given, come from standard input.
  pid_t Start(const std::vector<std::string>& args, int channel = -1, const std::string* keys = nullptr) {
    // These vectors own the text that the pointer arrays built after the fork refer to, so they
    // have to stay alive and unmodified until execve has been reached.
    std::vector<std::string> env = Environment();
    // The number in the setting has to match the target of the dup2 in the child, which is where
    // the program finds its line.
    if (channel >= 0) env.push_back("KORVEL_COM1=fd:3");
    std::vector<std::string> argv = {(prog_ / "korvel").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = (base_ / "stdout").string(), err = (base_ / "stderr").string();
    // With no keys given, a read from standard input meets end of file at once, so a run that asks
    // for a key cannot wait on the terminal of whoever started the tests.
    std::string inName = "/dev/null";
    if (keys) {
      inName = (base_ / "stdin").string();
      WriteFile(inName, *keys);
    }
    pid_t pid = fork();
    if (pid == 0) {
      // The child leaves through _exit, since a plain exit would run the exit handlers and flush
      // the buffers it inherited from the test program. The code 127 reports that the program
      // could not be started.
      if (chdir(work_.c_str()) != 0) _exit(127);
      int in = open(inName.c_str(), O_RDONLY);
      // O_TRUNC empties the file at every start, so Stdout() describes the latest run and has to
      // be read before the next one begins.
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      if (channel >= 0) dup2(channel, 3);
      // execve takes arrays of char pointers that end in a null pointer. The first entry is the
      // path of the link in prog_, which also serves as the program's own name for itself.
      std::vector<char*> a, v;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      for (auto& s : env) v.push_back(s.data());
      v.push_back(nullptr);
      execve(a[0], a.data(), v.data());
      // Reached only when execve fails, as a successful call does not return.
      _exit(127);
    }
    return pid;
  }

  // Exit code, or 128 + signal when the program was killed.
  static int Wait(pid_t pid) {
    // A run ended by SIGKILL (9) gives 137, for example. The sum keeps a killed run from looking
    // like exit code 0.
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  std::string Stdout() const { return ReadFile(base_ / "stdout"); }
  // Turns a path in the host's DOS notation into the place of that file below root_, so tests can
  // build on host_.DataDir, host_.MainDir and host_.LogDir.
  fs::path HostFile(const std::string& dos) const { return fixture::LinuxPath(dos, root_.string()); }
  // Holds the lines of all runs the test has logged so far. Tests that need one run alone cut the
  // text or count lines.
  std::string Log() const { return ReadFile(HostFile(host_.LogDir + "KORVEL.LOG")); }

  testing::ScratchDir scratch_{"driver"};
  const fs::path base_ = scratch_.Path();
  fs::path binary_, root_, prog_, work_;
  fixture::HostDescription host_;
  std::vector<std::string> extraEnv_;
};

// Reads from the caller's end until the text has arrived (or 10 s pass, so a
// broken program fails the test instead of hanging it).
bool WaitForText(int fd, std::string& seen, const std::string& text) {
  // A fixed end point on the steady clock, so text that trickles in does not extend the wait and a
  // change of the system time does not disturb it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The whole of seen is searched, including what earlier calls collected. A text that has already
  // arrived once is therefore found immediately, so a wait for the next step needs a text that has
  // not appeared before.
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // Neither a timeout nor an interrupted poll decides anything here; the next turn checks the
    // time left and gives up if it has run out.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    // End of stream or a read error ends the wait at once instead of letting it run to the
    // deadline.
    if (n <= 0) return seen.find(text) != std::string::npos;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// The help screens, as a caller's console shows them.
const std::string kSee = "For further information please see documentation.\n\r";
const std::string kGeneralHelp =
    "* Syntax: KORVEL [function] [options]\n\n\r"
    "ADD      Create news item                PACK     Pack data file\n\r"
    "EDIT     Edit Previously posted items    POST     Post news item from textfile\n\r"
    "EXPORT   Export news to display file     READ     Display new item(s) to users\n\r"
    "LIBRARY  Read from \"list\" (library)      SETUP    Setup commands/defaults\n\n\r"
    "For help on function options, run KORVEL [function] HELP\n\r";
const std::string kAddHelp =
    "* Syntax: KORVEL ADD user port bps [options]\n\n\r"
    "/Ayn   Toggle ABORT [Y=on,N=off]        /P:##  Set reading pause to ##\n\r"
    "/D:##  Set deletion days to ##          /R     Post with real name (not handle)\n\r"
    "/Eyn   Toggle ALWAYS READ [Y=on,N=off]  /S:acs Set read access to ACS \n\r"
    "/L:xx  Load alternate data file \"xx\"    /T\"s\"  Set title field to \"s\"\n\n\r"
    "Setting any value will override that question instead of asking the user for\n\r"
    "input/selection.  For further information please see documentation.\n\r";
const std::string kEditHelp =
    "* Syntax: KORVEL EDIT user port bps [options]\n\r"
    "/L:xx  Load alternative data file \"xx\"\n\n\r" + kSee;
const std::string kReadHelp =
    "* Syntax: KORVEL READ user port bps [options]\n\n\r"
    "/L:xx  Load alternative data file \"xx\"   /N     News Statistics\n\r"
    "/Q     QuickMODE (verify reading)        /V     Avoid Date Check (display all)\n\n\r" + kSee;
const std::string kLibraryHelp =
    "* Syntax: KORVEL LIBRARY user port bps [options]\n\n\r"
    "/I\"s\"  Info Prompt \"s\"                   /L:xx  Load alternative data file \"xx\"\n\n\r" + kSee;
const std::string kSetupHelp =
    "* Syntax: KORVEL SETUP user port bps\n\n\r"
    "Without user parameters, SETUP will run in local mode.\n\r" + kSee;
const std::string kPostHelp =
    "* Syntax: KORVEL POST filename [options]\n\n\r"
    "/A     Toggle ABORTABLE on      Off     /L:xx  Load alternate data file\n\r"
    "/D:##  Set deletion days to ##  0       /P:##  Set reading pause to ##  0\n\r"
    "/E     Toggle ALWAYS READ on    Off     /S:acs Set read access to ACS   s0\n\r"
    "/F\"s\"  Set from field to \"s\"    SysOp   /T\"s\"  Set title field to \"s\"   News\n\n\r"
    "Default indicated in BLUE.  For further information please see documentation.\n\r";
const std::string kPackHelp =
    "* Syntax: KORVEL PACK [options]\n\n\r"
    "/L:xx  Load alternative data file \"xx\"\n\n\r" + kSee;
const std::string kExportHelp =
    "* Syntax: KORVEL EXPORT user filename [options]\n\n\r"
    "/H     Use customer headers {+}          /V     Avoid Date Check (display all)\n\r"
    "/L:xx  Load alternative data file \"xx\"   /X     Add .ANS/AVT/ASC extension\n\r"
    "/N     News Statistics\n\n\r"
    "Special \"user\" cases;  -1   TTY, Non-Specific User\n\r"
    "                       -2   Ansi, Non-Specific User\n\r"
    "                       -3   Avatar, Non-Specific User\n\n\r" + kSee;

struct HelpCase {
  std::vector<std::string> args;
  std::string screen;
};
void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << "korvel";
  for (const std::string& a : c.args) *os << " " << a;
}

const HelpCase kHelpCases[] = {
    {{}, kGeneralHelp},
    {{"BOGUS", "1", "1", "0"}, kGeneralHelp},
    {{"add"}, kAddHelp},
    {{"EDIT", "help", "1", "0"}, kEditHelp},
    {{"edit", "0", "1"}, kEditHelp},
    {{"read"}, kReadHelp},
    {{"READ", "1", "1"}, kReadHelp},          // three parameters are too few
    {{"Read", "HELP", "1", "0"}, kReadHelp},  // HELP wins over a full command line
    {{"LIBRARY", "1", "1"}, kLibraryHelp},
    {{"SETUP", "HELP"}, kSetupHelp},
    {{"POST"}, kPostHelp},
    {{"POST", "Help"}, kPostHelp},
    {{"PACK", "HELP"}, kPackHelp},
    {{"EXPORT", "1"}, kExportHelp},
    {{"export", "HELP", "OUT.TXT"}, kExportHelp},
};

class HelpScreen : public DoorRun, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpScreen, HelpScreensAreShownByteForByteAndEndWithExitZero) {
  EXPECT_EQ(Run(GetParam().args), 0);
  EXPECT_EQ(Stdout(), kBanner + GetParam().screen);
  // The run ended through the exit report.
  EXPECT_EQ(Count(Log(), "  END.\r\n"), 1u);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, HelpScreen, ::testing::ValuesIn(kHelpCases),
                         [](const ::testing::TestParamInfo<HelpCase>& p) {
                           std::string name;
                           for (const std::string& a : p.param.args) name += (name.empty() ? "" : "_") + testing::CaseName(a);
                           return name.empty() ? std::string("None") : name;
                         });

TEST_F(DoorRun, FirstRunCreatesTheNewsFilesAndLogsTheRun) {
  ASSERT_EQ(Run({"PACK", "HELP"}), 0);
  // The index holds the sealed installation item, the data file its text.
  std::string idx = ReadFile(prog_ / "KORVEL.IDX");
  // Has to stop the test on a mismatch, because the copy below writes as many bytes as the file
  // holds into a record of fixed size.
  ASSERT_EQ(idx.size(), NewsIndexRecord::kSize);
  NewsIndexRecord rec;
  std::copy(idx.begin(), idx.end(), rec.bytes.begin());
  EXPECT_TRUE(CheckSeal(rec));
  // Offset 0 and a length equal to the size of the data file together show that the item's text
  // fills the file, with nothing before or after it.
  EXPECT_EQ(rec.TextOffset(), 0);
  EXPECT_GT(rec.TextLength(), 0);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(prog_ / "KORVEL.DAT")), rec.TextLength());
  EXPECT_EQ(fs::file_size(prog_ / "KORVEL.CFG"), NewsConfig::kSize);

  // The installation item: its settings, and its text line for line.
  EXPECT_EQ(rec.Title(), "Quelnor NEWS Door Installation");
  EXPECT_EQ(rec.Author(), "Dravik, KORVEL Author");
  EXPECT_EQ(rec.ReadAcs(), "s0");
  EXPECT_TRUE(rec.ReadOnce());
  EXPECT_FALSE(rec.Abortable());
  EXPECT_EQ(rec.DeletionDays(), 7);
  EXPECT_EQ(rec.ReadingPause(), 10);
  EXPECT_EQ(rec.PostDate(), "11/06/93");
  // The clock starts at 10:20:30, so the first run has just under half a minute to post the item
  // before the minute changes.
  EXPECT_EQ(rec.PostTime(), "10:20");
  EXPECT_FALSE(rec.Deleted());
  EXPECT_EQ(ReadFile(prog_ / "KORVEL.DAT"),
            ";JUSTIFY 79\r\n"
            "     Your SysOp has chosen to install |14NEWS|03, one of today's most versatile news\r\n"
            "doors.  With this installation, your SysOp will be able to display news for the\r\n"
            "users, while making use of several options that will save valuable online and\r\n"
            ";JUSTIFY 0\r\n"
            "maintenance time.\r\n"
            "\r\n"
            ";JUSTIFY 79\r\n"
            "     To |11ABORT|03 a news display, press the |09SPACE BAR|03.  On occasion, your SysOp may\r\n"
            "toggle news unabortable, or the modem speed/buffers may effectively disable all\r\n"
            "aborting; don't fret, it's nothing you can't read again.  To |11REREAD|03 a news\r\n"
            "display, hit |09(R)|03 when it comes to the end prompt.  Pressing |09(CR)|03 will move to\r\n"
            ";JUSTIFY 0\r\n"
            "the |11NEXT|03 available news bulletin (if there is one).\r\n"
            "\r\n"
            ";JUSTIFY 79\r\n"
            "     Please thank your SysOp for choosing to install |14NEWS|03 and help support\r\n"
            ";JUSTIFY 0\r\n"
            "your local board; I'm sure the SysOp could use your appreciation.\r\n");
  // The text went through a temporary file of its own, which is gone again;
  // nothing else was left behind either.
  EXPECT_TRUE(fs::is_empty(work_));
  // A directory is listed in no fixed order, hence the sort. Capitals sort before small letters,
  // which puts the link "korvel" last.
  std::vector<std::string> progFiles;
  for (const auto& entry : fs::directory_iterator(prog_)) progFiles.push_back(entry.path().filename().string());
  std::sort(progFiles.begin(), progFiles.end());
  EXPECT_EQ(progFiles, (std::vector<std::string>{"KORVEL.CFG", "KORVEL.DAT", "KORVEL.IDX", "KORVEL.LCK", "korvel"}));

  // The Mode line repeats the parameters with a space after each one, including the last, so the
  // space before the line end belongs to the expected text.
  EXPECT_EQ(MaskTimes(Log()),
            "\r\n----------  Sat 06 Nov 93, KORVEL v3.01\r\n"
            "# T  Initialized missing news data file.\r\n"
            "# T  Initialized missing configuration file.\r\n"
            "? T  Mode: PACK HELP \r\n"
            "% T  END.\r\n");

  // Existing files are left alone and nothing is initialized again.
  std::string cfg = ReadFile(prog_ / "KORVEL.CFG");
  ASSERT_EQ(Run({"pack", "help", "/X"}), 0);
  EXPECT_EQ(ReadFile(prog_ / "KORVEL.IDX"), idx);
  EXPECT_EQ(ReadFile(prog_ / "KORVEL.CFG"), cfg);
  // The END line is 11 characters long once its time is masked, line end included. Skipping past
  // the first one leaves just what the second run wrote.
  std::string second = MaskTimes(Log()).substr(MaskTimes(Log()).find("% T  END.\r\n") + 11);
  EXPECT_EQ(second,
            "\r\n----------  Sat 06 Nov 93, KORVEL v3.01\r\n"
            "? T  Mode: PACK help /X \r\n"
            "% T  END.\r\n");
}

TEST_F(DoorRun, MissingDataFileAloneIsRecreatedEmpty) {
  ASSERT_EQ(Run({"PACK", "HELP"}), 0);
  std::string idx = ReadFile(prog_ / "KORVEL.IDX");
  fs::remove(prog_ / "KORVEL.DAT");
  ASSERT_EQ(Run({"PACK", "HELP"}), 0);
  EXPECT_TRUE(fs::exists(prog_ / "KORVEL.DAT"));
  // The index still lists the installation item, yet its text is not written again: only an empty
  // file appears.
  EXPECT_EQ(fs::file_size(prog_ / "KORVEL.DAT"), 0u);
  EXPECT_EQ(ReadFile(prog_ / "KORVEL.IDX"), idx);
  // The one message comes from the first run, which created both files. Recreating the data file
  // alone therefore adds no such line.
  EXPECT_EQ(Count(Log(), "Initialized missing news data file."), 1u);
}

TEST_F(DoorRun, AlternateDataFileKeepsSixCharactersAsTyped) {
  // Seven characters are given and six are kept, so NEWSXYZ becomes NEWSXY. The second run shows
  // that a short name stays in small letters and that the switch itself may be written either way.
  ASSERT_EQ(Run({"PACK", "HELP", "/L:NEWSXYZ"}), 0);
  EXPECT_TRUE(fs::exists(prog_ / "NEWSXY.IDX"));
  EXPECT_TRUE(fs::exists(prog_ / "NEWSXY.DAT"));
  ASSERT_EQ(Run({"PACK", "HELP", "/l:ab"}), 0);
  EXPECT_TRUE(fs::exists(prog_ / "ab.IDX"));
  EXPECT_TRUE(fs::exists(prog_ / "ab.DAT"));
  // The configuration always carries the program's name.
  EXPECT_TRUE(fs::exists(prog_ / "KORVEL.CFG"));
  EXPECT_FALSE(fs::exists(prog_ / "KORVEL.IDX"));
  std::string log = MaskTimes(Log());
  // The pattern includes the end of the heading, which pins the message to the first line after
  // it.
  EXPECT_NE(log.find("KORVEL v3.01\r\n# T  Using alternate data file \"NEWSXY\".\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("# T  Using alternate data file \"ab\".\r\n"), std::string::npos) << log;
}

TEST_F(DoorRun, NodeRunWritesItsOwnFileAndMergesItAtTheEnd) {
  // A node file left behind by a run that died is merged by the next run.
  fs::path nodeFile = HostFile(host_.LogDir + "KORVEL.12");
  // The next run uses the same node number, so it finds this text already in its own node file.
  WriteFile(nodeFile, "left over\r\n");
  ASSERT_EQ(Run({"PACK", "HELP", "/#:12"}), 0);
  EXPECT_FALSE(fs::exists(nodeFile));
  std::string log = MaskTimes(Log());
  // Position 0 requires the old text to be at the very start of the merged log, ahead of the
  // heading of the new run.
  EXPECT_EQ(log.rfind("left over\r\n\r\n----------  Sat 06 Nov 93, KORVEL v3.01 (Node 12)\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("? T  Mode: PACK HELP /#:12 \r\n% T  END.\r\n"), std::string::npos) << log;

  // A node number that is not a number is node 0.
  ASSERT_EQ(Run({"PACK", "HELP", "/#:x"}), 0);
  EXPECT_FALSE(fs::exists(HostFile(host_.LogDir + "KORVEL.0")));
  // An explicit node 0 is still named in the heading, unlike a run without the switch, whose
  // heading ends after the version.
  EXPECT_NE(Log().find("KORVEL v3.01 (Node 0)\r\n"), std::string::npos);
}

// /#:auto: the lowest number whose lock file in the news directory no
// running door holds, as long as the run holds it; none to take ends the
// run with the reason.
TEST_F(DoorRun, AutoNodeTakesTheLowestNumberNoOtherDoorHolds) {
  std::vector<int> held;
  auto hold = [&](int node) {
    const std::string path = (prog_ / ("NODE" + std::to_string(node) + ".LCK")).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    held.push_back(fd);
  };
  hold(1);
  hold(2);
  ASSERT_EQ(Run({"PACK", "HELP", "/#:auto"}), 0);
  std::string log = MaskTimes(Log());
  EXPECT_NE(log.find("KORVEL v3.01 (Node 3)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("? T  Mode: PACK HELP /#:auto \r\n% T  END.\r\n"), std::string::npos) << log;
  // The run ended: its number is free again, and the lowest free is 1 once
  // its holder is gone.
  ::close(held[0]);
  ASSERT_EQ(Run({"PACK", "HELP", "/#:AUTO"}), 0);
  EXPECT_NE(Log().find("KORVEL v3.01 (Node 1)\r\n"), std::string::npos) << Log();
  hold(1);
  for (int node = 3; node <= 255; ++node) hold(node);
  EXPECT_EQ(Run({"PACK", "HELP", "/#:auto"}), 9);
  const std::string noneFree = "/#:auto found no free node number: other doors hold all of 1 to 255.";
  EXPECT_NE(Stdout().find("* " + noneFree), std::string::npos) << Stdout();
  EXPECT_NE(Log().find(noneFree), std::string::npos) << Log();
  for (int fd : held) ::close(fd);
  // A lock file that cannot be opened is named, and the run ends as that
  // open's runtime failure.
  fs::remove(prog_ / "NODE1.LCK");
  fs::create_directory(prog_ / "NODE1.LCK");
  EXPECT_EQ(Run({"PACK", "HELP", "/#:auto"}), 5);
  const std::string cannot = "/#:auto cannot take a node number: cannot open " + (prog_ / "NODE1.LCK").string() +
                             ": Is a directory.";
  EXPECT_NE(Stdout().find("* " + cannot), std::string::npos) << Stdout();
  EXPECT_NE(Log().find(cannot), std::string::npos) << Log();
}

// The host's own messages, then the plain line: the file as the drive
// mapping made it and the system's reason; on the console and in the
// capture file, as the log's place is not known yet.
TEST_F(DoorRun, MissingHostFilesEndWithExitFiveBeforeTheLog) {
  fs::path strings = HostFile(host_.DataDir + "STRING.DAT");
  fs::rename(strings, base_ / "STRING.DAT");
  EXPECT_EQ(Run({"PACK", "HELP"}), 5);
  const std::string noStrings = "Cannot open " + strings.string() + " (the data directory of RENEGADE.DAT is " +
                                host_.DataDir + ", KORVEL_DRIVE_C=" + root_.string() +
                                "): No such file or directory.";
  EXPECT_EQ(Stdout(), kBanner + "* Unable to open STRING.DAT data file.\r\n* " + noStrings + "\r\n");

  const fs::path config = HostFile(host_.MainDir + "RENEGADE.DAT");
  fs::remove(config);
  extraEnv_.push_back("PATH=" + (base_ / "nothing").string());
  EXPECT_EQ(Run({"PACK", "HELP"}), 5);
  const std::string noConfig = "Cannot open " + config.string() + " (RENEGADE=" + host_.MainDir +
                               ", KORVEL_DRIVE_C=" + root_.string() + "): No such file or directory.";
  EXPECT_EQ(Stdout(), kBanner +
                          "* Unable to open RENEGADE.DAT data file.  Please move switch into the main\r\n"
                          "  BBS directory, or create a SET BBS= or SET RENEGADE= environment variable.\r\n* " +
                          noConfig + "\r\n");
  // Both runs ended before the log was started.
  EXPECT_FALSE(fs::exists(HostFile(host_.LogDir + "KORVEL.LOG")));
  const std::string err = ReadFile(work_ / "KORVEL.ERR");
  EXPECT_NE(err.find("\r\n**> Ended with exit code 5\r\n" + noStrings + "\r\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\r\n**> Ended with exit code 5\r\n" + noConfig + "\r\n"), std::string::npos) << err;
}

// The picture of the screen between the two marker lines of one block.
std::vector<std::string> ScreenImage(const std::string& err, size_t block) {
  const std::string start = std::string(30, '-') + "*)> Screen Image <(*" + std::string(30, '-') + "\r\n";
  const std::string end = std::string(28, '-') + "*)> End Screen Image <(*" + std::string(28, '-') + "\r\n";
  size_t at = 0;
  // Blocks count from 0. For block 1 the loop passes two start markers and leaves the position
  // just behind the second; if there are fewer blocks, the result is empty.
  for (size_t i = 0; i <= block; ++i) {
    at = err.find(start, at);
    if (at == std::string::npos) return {};
    at += start.size();
  }
  size_t stop = err.find(end, at);
  std::vector<std::string> rows;
  std::string body = err.substr(at, stop - at);
  // Takes one row off the front of the body at each turn. Blank rows are kept as empty strings, so
  // the number of rows equals the height of the captured screen.
  for (size_t nl = body.find("\r\n"); nl != std::string::npos; nl = body.find("\r\n")) {
    rows.push_back(body.substr(0, nl));
    body.erase(0, nl + 2);
  }
  return rows;
}

TEST_F(DoorRun, RuntimeFailureIsReportedInTheLogAndCaptured) {
  // An index that is a directory cannot be opened: a runtime failure.
  fs::create_directory(prog_ / "KORVEL.IDX");
  int code = Run({"PACK", "HELP"});
  ASSERT_NE(code, 0);
  // The match results point into this string, so it has to be a named variable that lives as long
  // as they are used.
  std::string log = Log();
  std::smatch m;
  // The final $ ties the pattern to the end of the log: the error line and the END line have to be
  // its last two lines. Group 1 is the error number, group 2 the location.
  ASSERT_TRUE(std::regex_search(log, m, std::regex("> [0-9:]{8}  Exited with error ([0-9]+) at ([0-9A-F]{4}:[0-9A-F]{4})\r\n% [0-9:]{8}  END\\.\r\n$")))
      << log;
  EXPECT_EQ(std::stoi(m[1]), code);
  const std::string location = m[2];

  std::string err = ReadFile(work_ / "KORVEL.ERR");
  const std::string head =
      "This file contains a screen capture at the time of a runtime error.  If you are\r\n"
      "unable to determine the cause of the error, please send this file to the author\r\n"
      "(see documentation section titled CONTACTING THE AUTHOR for more information).\r\n"
      "\r\n"
      "\"\xB2\" indicates where the cursor was at the time of the error.\r\n";
  ASSERT_EQ(err.rfind(head, 0), 0u) << err;
  // Finding the block at exactly head.size() shows that it follows the introduction directly. Its
  // number and location have to agree with the exit code and the log.
  EXPECT_EQ(err.find("\r\n**> Runtime error #" + std::to_string(code) + ", @ location " + location + "\r\n"),
            head.size());
  std::vector<std::string> rows = ScreenImage(err, 0);
  ASSERT_EQ(rows.size(), 25u);
  // The banner begins with a line end, which leaves the top row blank and puts its text in the
  // second row.
  EXPECT_EQ(rows[0], "");
  // Byte F9 is the code page 437 form of the dot that the console output carries as UTF-8 in
  // kBanner.
  EXPECT_EQ(rows[1], "KORVEL v3.01 \xF9 November 6th, 1993 \xF9 Renegade News Manager and Display Door");
  EXPECT_EQ(rows[2], "\xB2");  // the cursor stood at the start of the next line
  EXPECT_EQ(rows[24], "");

  // A second failure appends its block only.
  EXPECT_EQ(Run({"PACK", "HELP"}), code);
  err = ReadFile(work_ / "KORVEL.ERR");
  // The introduction is written once, when the file is new, while each failure adds a block of its
  // own.
  EXPECT_EQ(Count(err, "This file contains a screen capture"), 1u);
  EXPECT_EQ(Count(err, "**> Runtime error #"), 2u);
  EXPECT_EQ(ScreenImage(err, 1).size(), 25u);
}

TEST_F(DoorRun, SetupWithoutUserRunsLocallyWithoutTitleAndSaves) {
  ASSERT_EQ(Run({"PACK", "HELP"}), 0);
  std::string before = ReadFile(prog_ / "KORVEL.CFG");
  const std::string keys = "iq";  // menu letters are taken in either case
  EXPECT_EQ(Wait(Start({"setup"}, -1, &keys)), 0);
  std::string after = ReadFile(prog_ / "KORVEL.CFG");
  // Equal sizes are required before the loop, which indexes both strings with one counter.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == 596) EXPECT_EQ(after[i], before[i] ^ 1) << "UseCrPrompt toggled";
    else EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  std::string out = Stdout();
  EXPECT_EQ(out.find("Varnhold Systems Presents"), std::string::npos);
  EXPECT_NE(out.find("Setup Interface for KORVEL (for Renegade)"), std::string::npos);
  EXPECT_NE(MaskTimes(Log()).find("? T  User: SYSOP (SYSOP)\r\n"), std::string::npos);
}

// Plays a remote caller: the program runs SETUP on one end of a socket pair and the test types and
// reads on the other. Each test starts with the door already running and a copy of the
// configuration from before it.
class SetupRun : public DoorRun {
 protected:
  void SetUp() override {
    DoorRun::SetUp();
    // A first run creates the configuration the SETUP runs edit.
    ASSERT_EQ(Run({"PACK", "HELP"}), 0);
    before_ = ReadFile(prog_ / "KORVEL.CFG");
    ASSERT_EQ(before_.size(), NewsConfig::kSize);
    int sv[2];
    // Close-on-exec: the door must not hold the caller's end, or a hang-up
    // would never reach it (dup2 onto fd 3 clears the flag for its end).
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // The test keeps the first end, and the second is handed to the program as its port.
    caller_ = sv[0];
    pid_ = Start({"SETUP", "0", "1", "2400"}, sv[1]);
    // The test must give up its copy of the door's end. While it stayed open, the end of the door
    // would not show up as end of stream on caller_.
    close(sv[1]);
  }
  void TearDown() override {
    if (caller_ >= 0) close(caller_);
    // The test for a positive number matters: kill with -1 would signal every process the user may
    // signal. Finish() sets pid_ to -1 once the run has been collected, so this branch serves
    // tests that stopped early.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Collects the killed run before the base class removes the directories it was working in.
      Wait(pid_);
    }
    DoorRun::TearDown();
  }
  // A failed ASSERT leaves only this function; the test that called it goes on.
  void Send(const std::string& keys) { ASSERT_EQ(write(caller_, keys.data(), keys.size()), (ssize_t)keys.size()); }
  // The text waited for is one the door is not expected to send, so the wait normally ends when
  // the line closes. The zero byte is built separately because a literal beginning with one would
  // be taken as empty.
  int Finish() {
    // Keep reading, as a caller would, until the door lets go of the line.
    if (caller_ >= 0) WaitForText(caller_, seen_, std::string(1, '\0') + "end of line");
    int code = Wait(pid_);
    pid_ = -1;
    return code;
  }
  std::string before_, seen_;
  int caller_ = -1;
  pid_t pid_ = -1;
};

TEST_F(SetupRun, QuitWritesOnlyTheEditedFields) {
  ASSERT_TRUE(WaitForText(caller_, seen_, "[Pause]")) << seen_;
  Send(" ");
  ASSERT_TRUE(WaitForText(caller_, seen_, "Enter selection (Q=Quit): ")) << seen_;
  // Other keys are ignored; H toggles; K three times comes back round.
  Send("zH");
  // The door echoes the key, so this text shows that z produced no step of its own and H has been
  // handled.
  ASSERT_TRUE(WaitForText(caller_, seen_, "H\r\n\r\n"));
  Send("KKKM");
  // A: an empty path is stored as a single backslash.
  Send("A");
  // Waiting for each prompt keeps the answer that follows from being taken as a menu letter.
  ASSERT_TRUE(WaitForText(caller_, seen_, "Path to Protocols:\r\n"));
  Send(std::string(1, '\x18') + "\r");  // Ctrl-X clears the preset value
  // G: the command line, then the drop file; CR alone means none.
  Send("G");
  ASSERT_TRUE(WaitForText(caller_, seen_, "Full Screen Editor Command Line:\r\n"));
  Send("\r");  // the preset value is kept
  ASSERT_TRUE(WaitForText(caller_, seen_, "Dropfile required for FSE: "));
  Send("\r");
  Send("Q");
  EXPECT_EQ(Finish(), 0);

  std::string after = ReadFile(prog_ / "KORVEL.CFG");
  ASSERT_EQ(after.size(), NewsConfig::kSize);
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before_[i]) changed.push_back(i);
  // The raw bytes are loaded into two records so that the fields can be compared by name, in
  // addition to the byte-by-byte list.
  NewsConfig b, a;
  std::copy(before_.begin(), before_.end(), b.bytes.begin());
  std::copy(after.begin(), after.end(), a.bytes.begin());
  EXPECT_EQ(a.ProtocolPath(), "\\");
  EXPECT_EQ(a.ClearScreenFlag(), !b.ClearScreenFlag());
  EXPECT_EQ(a.MemorySwapping(), b.MemorySwapping());
  EXPECT_EQ(a.UpdateDownloadCount(), !b.UpdateDownloadCount());
  EXPECT_EQ(a.FseDropFile(), 0);
  EXPECT_EQ(a.FseCommand(), b.FseCommand());
  // Names the bytes that may differ, not ones that must: a field that already held its new value
  // does not appear in the list. The checks by name above cover the values.
  for (size_t i : changed) {
    bool expected = i <= 65 || i == 594 || i == 595 || i == 600;
    EXPECT_TRUE(expected) << "byte " << i << " changed";
  }
  EXPECT_NE(MaskTimes(Log()).find("? T  User: Ann Caller (THE CALLER)\r\n"), std::string::npos);
}

TEST_F(SetupRun, CarrierLossEndsTheDoorWithoutWriting) {
  ASSERT_TRUE(WaitForText(caller_, seen_, "[Pause]")) << seen_;
  Send(" ");
  ASSERT_TRUE(WaitForText(caller_, seen_, "Enter selection (Q=Quit): "));
  // Leaves two settings changed but not saved, so the comparison below would notice a door that
  // writes its configuration on the way out.
  Send("HK");
  ASSERT_TRUE(WaitForText(caller_, seen_, "K\r\n\r\n"));
  close(caller_);
  // Tells Finish() that there is nothing left to read from and keeps TearDown from closing the
  // same descriptor twice.
  caller_ = -1;
  Finish();
  EXPECT_EQ(ReadFile(prog_ / "KORVEL.CFG"), before_);
  // A carrier loss is a normal end of the door: only the END line.
  std::string log = MaskTimes(Log());
  // The last 11 characters are exactly the masked END line, as in the test of the first run.
  EXPECT_EQ(log.substr(log.size() - 11), "% T  END.\r\n");
  EXPECT_EQ(log.find("Exited with error"), std::string::npos);
}

// Waits for a run to end, but not for ever: a run still going after the
// given seconds is killed and reported as -1, so a hang fails the test.
int WaitAtMost(pid_t pid, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // With WNOHANG the call returns 0 while the run is still going, so the loop looks again every 20
  // ms. The result -1 cannot be confused with an exit code, which lies between 0 and 255.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(20000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(SetupRun, OtherRunsStartWhileSetupHoldsTheConfiguration) {
  ASSERT_TRUE(WaitForText(caller_, seen_, "[Pause]")) << seen_;
  Send(" ");
  ASSERT_TRUE(WaitForText(caller_, seen_, "Enter selection (Q=Quit): "));
  // SETUP keeps KORVEL.CFG locked against writers; a run on another node
  // only reads it and must not wait for the SysOp to finish.
  EXPECT_EQ(WaitAtMost(Start({"PACK", "HELP"}), 30), 0) << "start-up waited for SETUP's lock";
  // A second SETUP is told so and ends, rather than waiting unsupervised.
  EXPECT_EQ(WaitAtMost(Start({"SETUP"}), 30), 0) << "the second SETUP waited for the first";
  // The first SETUP is still running with the same output file open, so its text may be mixed in.
  // The message is therefore searched for and not compared with the whole output.
  EXPECT_NE(Stdout().find("* The configuration is being changed on another node; please try later."),
            std::string::npos)
      << Stdout();
  EXPECT_NE(Log().find("Configuration file in use by another node."), std::string::npos) << Log();
  Send("HQ");
  EXPECT_EQ(Finish(), 0);
  std::string after = ReadFile(prog_ / "KORVEL.CFG");
  ASSERT_EQ(after.size(), NewsConfig::kSize);
  // H flips the lowest bit of this byte. Seeing it in the file shows that the refused second SETUP
  // neither blocked the first one's save nor undid it.
  EXPECT_EQ(after[595], before_[595] ^ 1) << "SETUP still saved its change";
}

TEST_F(SetupRun, FatalSignalEndsThroughTheExitReport) {
  ASSERT_TRUE(WaitForText(caller_, seen_, "[Pause]")) << seen_;
  kill(pid_, SIGSEGV);
  // A run killed outright by the signal would give 128 + 11 = 139. The value 216 shows that the
  // program caught the signal and ended through an exit of its own.
  EXPECT_EQ(Finish(), 216);
  EXPECT_TRUE(std::regex_search(Log(), std::regex("> [0-9:]{8}  Exited with error 216 at [0-9A-F]{4}:[0-9A-F]{4}\r\n% [0-9:]{8}  END\\.\r\n$")))
      << Log();
  EXPECT_NE(ReadFile(work_ / "KORVEL.ERR").find("**> Runtime error #216, @ location "), std::string::npos);
}

// A runtime failure in a remote session: the capture holds the screen the
// SysOp saw when a console showed the session, and when none did (the
// console then keeps no text) the status line alone, the cursor at the top.
class CapturedSession : public DoorRun, public ::testing::WithParamInterface<bool> {
 protected:
  bool Watched() const { return GetParam(); }
};

TEST_P(CapturedSession, TheCaptureHoldsWhatTheConsoleShowed) {
  int master = -1, slave = -1;
  std::thread watcher;
  if (Watched()) {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    extraEnv_.push_back(std::string("KORVEL_CONSOLE=") + ttyname(slave));
    // The SysOp's terminal takes whatever the console paints.
    watcher = std::thread([master] {
      char buf[4096];
      while (read(master, buf, sizeof buf) > 0) {
      }
    });
  }
  ASSERT_EQ(Run({"PACK", "HELP"}), 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const pid_t pid = Start({"SETUP", "0", "1", "2400"}, sv[1]);
  close(sv[1]);
  std::string seen;
  EXPECT_TRUE(WaitForText(sv[0], seen, "[Pause]")) << seen;
  kill(pid, SIGSEGV);
  EXPECT_EQ(Wait(pid), 216);
  close(sv[0]);
  if (Watched()) {
    close(slave);
    watcher.join();
    close(master);
  }
  const std::vector<std::string> rows = ScreenImage(ReadFile(work_ / "KORVEL.ERR"), 0);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[24].find("THE CALLER  Ann Caller"), std::string::npos) << rows[24];
  EXPECT_NE(rows[24].find("2400"), std::string::npos) << rows[24];
  size_t textRows = 0;
  for (size_t row = 0; row < 23; ++row) textRows += rows[row].empty() || rows[row] == "\xB2" ? 0 : 1;
  if (Watched()) {
    EXPECT_GT(textRows, 3u) << "the title screen";
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& r) {
      return r.find("[Pause]\xB2") != std::string::npos;
    })) << "the cursor stood behind the pause prompt";
  } else {
    EXPECT_EQ(textRows, 0u);
    EXPECT_EQ(rows[0], "\xB2");
  }
}

INSTANTIATE_TEST_SUITE_P(Consoles, CapturedSession, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& watched) {
                           return watched.param ? "Watched" : "NobodyWatches";
                         });

}  // namespace
}  // namespace korvel
