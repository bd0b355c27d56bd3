// Programs run for the caller: how they are found, what they are given, how
// the relays treat the bytes, and what a hang-up does to them.
#include "platform/line/child_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace korvel::platform {
namespace {

// Letters a-z upper-cased, as SETUP does to the protocol path.
std::string UpperText(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string ReadAll(int fd, int timeoutMs = 5000) {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    timeoutMs = 200;  // the rest comes at once or not at all
  }
  return got;
}

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// A program of the system, found as the door finds one.
std::string Program(const char* name) {
  std::string path;
  EXPECT_EQ(FindProgram(name, path), 0) << name;
  return path;
}

class ChildProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // as the door has it
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line_), 0);
    // The door's end is non-blocking, as the door uses it.
    fcntl(line_[0], F_SETFL, fcntl(line_[0], F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    for (int fd : line_)
      if (fd >= 0) close(fd);
  }
  ChildRequest Request(ChildLine how, std::vector<std::string> argv) const {
    ChildRequest request;
    request.argv = std::move(argv);
    request.line = how;
    request.lineFd = line_[0];
    return request;
  }
  void MakeFile(const std::string& path, const std::string& text, mode_t mode) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }

  testing::ScratchDir scratch_{"child"};
  const std::string root_ = scratch_.Path();
  int line_[2] = {-1, -1};  // [0] the door's end, [1] the caller's
};

TEST(SplitAtBlanksTest, BlanksOnlyNoQuotingNoExpansion) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"sz -b C:\\FILES\\A.ZIP", {"sz", "-b", "C:\\FILES\\A.ZIP"}},
      {"  two   blanks  ", {"two", "blanks"}},
      {"PROGRAM", {"PROGRAM"}},
      {"", {}},
      {"say \"a b\" $HOME;rm", {"say", "\"a", "b\"", "$HOME;rm"}},
      {"tab\there", {"tab\there"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitAtBlanks(c.line), c.words) << c.line;
}

TEST_F(ChildProgramTest, ProgramsAreFoundThroughTheDriveMappingAndThePath) {
  MakeFile(root_ + "/c/Protocol/Gsz", "#!/bin/sh\n", 0755);
  MakeFile(root_ + "/bin/tool", "#!/bin/sh\n", 0755);
  MakeFile(root_ + "/bin/data", "not a program\n", 0644);
  MakeFile(root_ + "/other/data", "#!/bin/sh\n", 0755);
  fs::create_directories(root_ + "/bin/adir");
  setenv("KORVEL_DRIVE_C", (root_ + "/c").c_str(), 1);
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (root_ + "/bin:" + root_ + "/other").c_str(), 1);
  struct Case {
    std::string name;
    int error;
    std::string found;
  } cases[] = {
      {"C:\\PROTOCOL\\GSZ", 0, root_ + "/c/Protocol/Gsz"},
      {"c:/protocol/gsz", 0, root_ + "/c/Protocol/Gsz"},
      {"C:\\PROTOCOL\\DSZ", doserr::kFileNotFound, ""},
      {"tool", 0, root_ + "/bin/tool"},
      // A Linux directory as SETUP keeps it: upper-cased, a backslash added.
      {UpperText(root_) + "/BIN/\\tool", 0, root_ + "/bin/tool"},
      {"TOOL", 0, root_ + "/bin/tool"},
      // Not runnable in the first directory: the next one's counts.
      {"data", 0, root_ + "/other/data"},
      {"adir", doserr::kAccessDenied, ""},
      {root_ + "/bin/data", doserr::kAccessDenied, ""},
      {"missing", doserr::kFileNotFound, ""},
      {"", doserr::kFileNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string found;
    EXPECT_EQ(FindProgram(c.name, found), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(found, c.found) << c.name;
    }
  }
  setenv("PATH", savedPath.c_str(), 1);
  unsetenv("KORVEL_DRIVE_C");
}

TEST_F(ChildProgramTest, AProgramThatCannotStartGivesTheDosError) {
  MakeFile(root_ + "/text", "plain text, no program\n", 0755);
  EXPECT_EQ(RunChild(Request(ChildLine::kDirect, {root_ + "/gone"})).dosError, doserr::kFileNotFound);
  EXPECT_EQ(RunChild(Request(ChildLine::kDirect, {root_ + "/text"})).dosError, doserr::kBadFormat);
  EXPECT_EQ(RunChild(Request(ChildLine::kDirect, {})).dosError, doserr::kFileNotFound);
}

// The line itself is the program's standard input and output: every byte
// value goes through untouched.
TEST_F(ChildProgramTest, TheDirectLineIsEightBitClean) {
  const std::string bytes = AllByteValues();
  WriteAll(line_[1], bytes);
  const ChildOutcome outcome = RunChild(Request(ChildLine::kDirect, {Program("head"), "-c", "256"}));
  EXPECT_EQ(outcome.dosError, 0);
  EXPECT_FALSE(outcome.hungUp);
  EXPECT_EQ(ReadAll(line_[1]), bytes);
}

// On a telnet line the program sees the caller's data without the
// negotiation and with IAC IAC undone; what it writes gets IAC doubled.
TEST_F(ChildProgramTest, TheTelnetRelayFiltersBothWays) {
  const std::string fromCaller = "A\xFF\xFF" "B\xFF\xFB\x01" "C\xFF\xFA\x18\x00xterm\xFF\xF0" "D"s;
  WriteAll(line_[1], fromCaller);
  ChildRequest request = Request(ChildLine::kRelayed, {Program("head"), "-c", "5"});
  request.telnet = true;
  const ChildOutcome outcome = RunChild(request);
  EXPECT_EQ(outcome.dosError, 0);
  EXPECT_FALSE(outcome.hungUp);
  EXPECT_EQ(ReadAll(line_[1]), "A\xFF\xFF" "BCD"s);
}

TEST_F(ChildProgramTest, AnEditorGetsATerminalOfItsOwnWithTheCallersSize) {
  ChildRequest request = Request(ChildLine::kTerminal,
                        {Program("sh"), "-c", "echo \"term=$TERM\"; stty size; exec 3</dev/tty && echo ctty=yes; pwd"});
  request.term = "ansi";
  request.rows = 24;
  request.cols = 80;
  request.workDir = root_;
  setenv("LINES", "99", 1);
  const ChildOutcome outcome = RunChild(request);
  unsetenv("LINES");
  EXPECT_EQ(outcome.dosError, 0);
  EXPECT_FALSE(outcome.hungUp);
  // A terminal turns the program's line ends into CR LF.
  EXPECT_EQ(ReadAll(line_[1]), "term=ansi\r\n24 80\r\nctty=yes\r\n" + root_ + "\r\n");
}

// The door ignores SIGPIPE (and the file-size signal); the program starts
// with every signal at its default and none blocked, and with no
// descriptor of the door's beyond the first three.
TEST_F(ChildProgramTest, TheProgramStartsWithDefaultSignalsAndOnlyItsThreeDescriptors) {
  signal(SIGXFSZ, SIG_IGN);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  const int stray = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(stray, 3);
  // The masks of the program itself (a shell's own would change while it
  // forks), then the descriptors a shell started so sees.
  const ChildOutcome masks =
      RunChild(Request(ChildLine::kDirect, {Program("grep"), "-E", "^Sig(Ign|Blk)", "/proc/self/status"}));
  const ChildOutcome outcome = RunChild(Request(ChildLine::kDirect, {Program("sh"), "-c", "ls /proc/$$/fd"}));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGXFSZ, SIG_DFL);
  close(stray);
  EXPECT_EQ(masks.dosError, 0);
  EXPECT_EQ(outcome.dosError, 0);
  const std::string seen = ReadAll(line_[1]);
  // Signals 1 to 31, the masks' low bits (the C library keeps two real-time
  // signals of its own above them).
  auto mask = [&](const char* name) {
    const size_t at = seen.find(name);
    return at == std::string::npos ? ~0ull : std::stoull(seen.substr(at + 8, 16), nullptr, 16) & 0x7FFFFFFFull;
  };
  EXPECT_EQ(mask("SigBlk:"), 0u) << seen;
  EXPECT_EQ(mask("SigIgn:"), 0u) << seen;
  const std::string fds = seen.substr(seen.find("SigIgn"));
  EXPECT_EQ(fds.find("\n" + std::to_string(stray) + "\n"), std::string::npos) << seen;
  EXPECT_NE(fds.find("\n0\n1\n2\n"), std::string::npos) << seen;
}

}  // namespace

// The way a child meets the line, by name in the tests' names.
void PrintTo(ChildLine how, std::ostream* os) {
  *os << (how == ChildLine::kDirect ? "Direct" : how == ChildLine::kRelayed ? "Relayed" : "Terminal");
}

namespace {

// A caller who hangs up ends the program while it runs, on each way the
// child meets the line.
class ChildHangUp : public ChildProgramTest, public ::testing::WithParamInterface<ChildLine> {};

TEST_P(ChildHangUp, AHangUpEndsTheProgram) {
  const ChildLine how = GetParam();
  std::thread caller([fd = line_[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  // A program that would not notice: it neither reads nor writes; on the
  // direct line it even ignores the hang-up signal (and is killed).
  const char* script = how == ChildLine::kDirect ? "trap '' HUP; exec sleep 60" : "exec sleep 60";
  const ChildOutcome outcome = RunChild(Request(how, {Program("sh"), "-c", script}));
  const auto took = std::chrono::steady_clock::now() - start;
  caller.join();
  line_[1] = -1;
  EXPECT_EQ(outcome.dosError, 0);
  EXPECT_TRUE(outcome.hungUp);
  EXPECT_LT(took, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(Lines, ChildHangUp,
                         ::testing::Values(ChildLine::kDirect, ChildLine::kRelayed, ChildLine::kTerminal),
                         [](const ::testing::TestParamInfo<ChildLine>& p) { return ::testing::PrintToString(p.param); });

}  // namespace
}  // namespace korvel::platform
