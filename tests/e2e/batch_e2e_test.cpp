// Batch commands of news items, run through the command interpreter for
// the caller: COMSPEC or /bin/sh, the caller's values appended, the log
// line, a caller's names that are shell code, a missing interpreter, and
// memory swapping at the local console.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_config.h"
#include "e2e/e2e_items.h"
#include "e2e/e2e_script.h"
#include "support/door_process.h"
#include "support/door_script.h"
#include "support/tmux_console.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

class BatchE2E : public DoorScript {
 protected:
  void SetUp() override {
    // A command interpreter that writes down its arguments, one a line,
    // greets the caller on its standard output and, when asked to, waits
    // for a line typed there.
    recorder_ = bbs_.Root() + "/record.sh";
    WriteFileBytes(recorder_,
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD_FILE\"\n"
                   "printf 'batch ran\\r\\n'\n[ -n \"$RECORD_WAITS\" ] && read line\nexit 0\n");
    fs::permissions(recorder_, fs::perms::owner_all);
    bbs_.SetEnv("RECORD_FILE", bbs_.Root() + "/recorded");
    bbs_.PrimeStore();
  }

  void Read(const std::string& text) {
    PostItem(bbs_, "Batch", text);
    StartDoor({"READ", "1", "1", "38400"});
    Answer("Press any key", " ");
  }
  void End() {
    Expect("(R)eread");
    door_->Send("\r");
    EXPECT_EQ(door_->WaitExit(), 0);
  }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::string all = ReadFileBytes(bbs_.Root() + "/recorded");
    for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(all.substr(at, end - at));
    return lines;
  }
  // The command text of the log line with the prefix.
  std::string Logged(const std::string& prefix) const {
    const std::string log = bbs_.Log();
    const size_t at = log.find(prefix);
    if (at == std::string::npos) return "(no log line " + prefix + ")";
    const size_t from = at + prefix.size();
    return log.substr(from, log.find("\".", from) - from);
  }

  std::string recorder_;
};

// The interpreter gets "-c" and the command with the caller's record
// number, port, speed, minutes left, emulation and node appended; the log
// line holds the same text; the caller sees what it writes.
TEST_F(BatchE2E, ComspecRunsTheCommandWithTheCallersValues) {
  bbs_.SetEnv("COMSPEC", recorder_);
  Read("Before\r\n;BATCH C:\\BBS\\CHECK.BAT extra\r\nAfter the batch\r\n");
  Expect("batch ran" + CRLF);
  Expect("After the batch");
  End();
  const std::vector<std::string> args = Recorded();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "-c");
  EXPECT_TRUE(std::regex_match(args[1], std::regex(R"(C:\\BBS\\CHECK\.BAT extra 1 1 38400 (59|60) 1 1)"))) << args[1];
  EXPECT_EQ(Logged("Batch file \""), args[1]);
}

// Without COMSPEC the shell runs it; a keyword answered wrong runs the
// command after "BATCH:" with its own log line.
TEST_F(BatchE2E, WithoutComspecTheShellRunsItAndKeywordBatchToo) {
  Read(";BATCH echo ran >ran.txt\r\n;KEYWORD secret BATCH:echo>wrong.txt\r\nAfter the batch\r\n");
  Expect("Please enter news keyword: ");
  door_->Send("guess\r");
  Expect("Are you sure? [No]: ");
  door_->Send("Y");
  Expect("Incorrect - noted in log files.");
  Expect("After the batch");
  End();
  EXPECT_TRUE(std::regex_match(bbs_.ReadProgramFile("ran.txt"), std::regex("ran 1 1 38400 (59|60) 1 1\n")))
      << bbs_.ReadProgramFile("ran.txt");
  EXPECT_TRUE(std::regex_match(bbs_.ReadProgramFile("wrong.txt"), std::regex("1 1 38400 (59|60) 1 1\n")))
      << bbs_.ReadProgramFile("wrong.txt");
  EXPECT_EQ(Logged("BATCH function requested; \"").substr(0, 10), "echo>wrong");
}

// An interpreter that is not there: the display goes on.
TEST_F(BatchE2E, AMissingInterpreterLeavesTheDisplayGoingOn) {
  bbs_.SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
  Read("Before\r\n;BATCH C:\\BBS\\CHECK.BAT\r\nAfter the batch\r\n");
  Expect("After the batch");
  End();
  EXPECT_NE(bbs_.Log().find("Batch file \"C:\\BBS\\CHECK.BAT 1 1 38400 "), std::string::npos) << bbs_.Log();
}

// A caller whose name and handle are shell code; the command interpreter
// is the shell, or a COMSPEC that writes down the command it gets and then
// reads it as a shell does.
class HostileCallerBatch : public BatchE2E, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    fixture::UserDescription& caller = bbs_.Host.Users[kAnsiUser];
    caller.RealName = "E $(touch made.x);id>&2";
    caller.Handle = "`touch made.y`";
    BatchE2E::SetUp();
  }
};

TEST_P(HostileCallerBatch, TheCommandRunsWithUnderscoresForTheirSpecials) {
  if (GetParam()) {
    const std::string comspec = bbs_.Root() + "/interpreter.sh";
    WriteFileBytes(comspec, "#!/bin/sh\nprintf '%s\\n' \"$2\" > \"$RECORD_FILE\"\nexec /bin/sh -c \"$2\"\n");
    fs::permissions(comspec, fs::perms::owner_all);
    bbs_.SetEnv("COMSPEC", comspec);
  }
  Read(";BATCH echo %NAME% %HANDLE% >out.txt\r\nAfter the batch\r\n");
  Expect("After the batch");
  End();
  const std::string out = bbs_.ReadProgramFile("out.txt");
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(E __touch made\.x__id__2 _touch made\.y_ 1 1 38400 (59|60) 1 1\n)")))
      << out;
  EXPECT_FALSE(fs::exists(bbs_.ProgramDir() + "made.x"));
  EXPECT_FALSE(fs::exists(bbs_.ProgramDir() + "made.y"));
  const std::string errors = ReadFileBytes(bbs_.Root() + "/door.err");
  EXPECT_EQ(errors.find("uid="), std::string::npos) << "id ran: " << errors;
  EXPECT_EQ(door_->Bytes().find("uid="), std::string::npos) << "id ran";
  const std::regex command(R"(echo E __touch made\.x__id__2 _touch made\.y_ >out\.txt 1 1 38400 (59|60) 1 1)");
  EXPECT_TRUE(std::regex_match(Logged("Batch file \""), command)) << Logged("Batch file \"");
  if (GetParam()) {
    const std::vector<std::string> got = Recorded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::regex_match(got[0], command)) << got[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Interpreters, HostileCallerBatch, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Comspec" : "Shell"; });

// At the SysOp's console: the "is online..." line and, with memory
// swapping, the swap message; the program has the console's terminal. In a
// directory anybody may write to, no swap file is made, and nothing shows.
class BatchAtTheConsole : public BatchE2E, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    fs::permissions(bbs_.ProgramDir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
};

TEST_P(BatchAtTheConsole, TheOnlineLineAndTheSwapMessageShow) {
  if (!TmuxConsole::Available()) GTEST_SKIP() << "tmux is not installed";
  const bool open = GetParam();
  bbs_.SetEnv("COMSPEC", recorder_);
  bbs_.SetEnv("RECORD_WAITS", "yes");
  ChangeConfig(bbs_, [](NewsConfig& c) { c.SetMemorySwapping(2); });
  PostItem(bbs_, "Batch", "Before\r\n;BATCH C:\\BBS\\CHECK.BAT\r\nAfter the batch\r\n");
  fs::permissions(bbs_.ProgramDir(), open ? fs::perms::all | fs::perms::sticky_bit : fs::perms::owner_all);
  TmuxConsole console(bbs_, {"READ", "1", "1", "0"});
  ASSERT_TRUE(console.Start());
  ASSERT_TRUE(console.WaitForScreen("Press any key")) << console.Capture();
  console.Type(" ");
  // The program waits for a line on the terminal it shares with the door.
  ASSERT_TRUE(console.WaitForScreen("batch ran")) << console.Capture();
  const std::string screen = console.Capture();
  const std::string top = screen.substr(0, screen.find('\n'));
  EXPECT_EQ(top.find(" Zed (Zed Caller) is online..."), 0u) << screen;
  EXPECT_EQ(top.find("KORVEL v3.01"), 67u) << screen;
  const bool swapped = std::regex_search(screen, std::regex("Swapping [0-9,]+ bytes out of memory\\.\\.\\."));
  EXPECT_EQ(swapped, !open) << screen;
  EXPECT_EQ(fs::exists(bbs_.ProgramDir() + "NEWS_1.SWP"), !open);
  console.Key("Enter");
  ASSERT_TRUE(console.WaitForScreen("(R)eread")) << console.Capture();
  EXPECT_NE(console.Capture().find("After the batch"), std::string::npos) << console.Capture();
  console.Key("Enter");
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_FALSE(fs::exists(bbs_.ProgramDir() + "NEWS_1.SWP"));
}

INSTANTIATE_TEST_SUITE_P(Directories, BatchAtTheConsole, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "WorldWritable" : "TheDoorsOwn";
                         });

}  // namespace
}  // namespace korvel::testing
