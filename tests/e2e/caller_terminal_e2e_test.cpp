// The caller's terminal and line as the door meets them: the character set
// of the line (",cp437", ",utf8", ",auto") against libvterm, a line that
// cannot be opened, and a user record that USERS.DAT does not hold.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/door_process.h"
#include "support/tcp_caller.h"

namespace korvel::testing {
namespace {

using namespace std::string_literals;

const std::string kProbe = "\x1b[6n"s;
const std::string kNoNews = "There are no unread news bulletins available.";

// A caller over loopback TCP with the door started on the connection.
struct Call {
  Call(TempBbs& bbs, const std::string& line, int user, bool utf8Terminal, bool answers = true)
      : caller(false, utf8Terminal) {
    if (!answers) caller.AnswerNothing();
    const int conn = ConnectCaller(listener, caller);
    if (conn >= 0) started = StartDoorOnConnection(door, bbs, {"READ", std::to_string(user), "1", "38400"}, line, conn);
  }
  LoopbackListener listener;
  TcpCaller caller;
  Background door;
  bool started = false;
};

// What a caller sees of the door's first message depends on whether his
// terminal and the line's character set agree; ",auto" makes them agree
// when the terminal answers, and stays CP437 when it does not. The probe
// leaves nothing on the screen.
struct CharsetCase {
  const char* name;
  std::string line;
  int user;
  bool utf8Terminal, answers;
  bool probed;       // the door asked for the cursor position
  bool sentUtf8;     // the end prompt's square went out as UTF-8
};
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

const CharsetCase kCharsets[] = {
    {"cp437, the default", "fd:0", kAnsiUser, false, true, false, false},
    {"utf8", "fd:0,utf8", kAnsiUser, true, true, false, true},
    {"auto on a UTF-8 terminal", "fd:0,auto", kAnsiUser, true, true, true, true},
    {"auto on a CP437 terminal", "fd:0,auto", kAnsiUser, false, true, true, false},
    {"auto on a terminal that does not answer", "fd:0,auto", kAnsiUser, true, false, true, false},
    {"auto for a TTY caller", "fd:0,auto", kTtyUser, false, true, false, false},
};

class CallerTerminalCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CallerTerminalCharset, TheLinesCharacterSetAgainstTheCallersTerminal) {
  const CharsetCase& c = GetParam();
  TempBbs bbs;
  bbs.PrimeStore();  // the installation item is old to the callers: no news
  Call call(bbs, c.line, c.user, c.utf8Terminal, c.answers);
  ASSERT_TRUE(call.started);
  ASSERT_TRUE(call.caller.WaitFor(kNoNews)) << Visible(call.caller.Data());
  EXPECT_TRUE(call.caller.WaitEof());
  EXPECT_EQ(call.door.Wait(), 0);
  const std::string& got = call.caller.Data();
  EXPECT_EQ(got.find(kProbe) != std::string::npos, c.probed) << Visible(got);
  EXPECT_EQ(got.find("\u25A0 "s) != std::string::npos, c.sentUtf8) << Visible(got);
  EXPECT_EQ(got.find("\xFE "s) != std::string::npos, !c.sentUtf8) << Visible(got);
  if (VtScreen::Available() && c.answers) {
    // Terminal and line agree: the square and the text, and nothing of
    // the probe left before them.
    const int row = call.caller.Screen().FindRow(kNoNews);
    ASSERT_GE(row, 0) << call.caller.Screen().Text();
    EXPECT_EQ(call.caller.Screen().Row(row), "\u25A0 " + kNoNews) << call.caller.Screen().Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CallerTerminalCharset, ::testing::ValuesIn(kCharsets),
                         [](const ::testing::TestParamInfo<CharsetCase>& p) { return CaseName(p.param.name); });

// A UTF-8 terminal on a ",utf8" line sees the title screen's logo and the
// end prompt as they are drawn; the colour codes arrive unchanged.
TEST(CallerTerminalE2E, AUtf8TerminalShowsTheBoxDrawing) {
  TempBbs bbs;
  bbs.PrimeStore();
  ASSERT_EQ(bbs.Post("Body\r\n", {"/T\"Fresh news\""}).ExitCode, 0);
  Call call(bbs, "fd:0,utf8", kAnsiUser, true);
  ASSERT_TRUE(call.started);
  ASSERT_TRUE(call.caller.WaitFor("Press any key")) << Visible(call.caller.Data());
  if (VtScreen::Available()) {
    const VtScreen& s = call.caller.Screen();
    const int logo = s.FindRow("\u2554\u2557\u2554\u2557");
    ASSERT_GE(logo, 0) << s.Text();
    const int col = s.FindCol(logo, "\u2554\u2557\u2554\u2557");
    EXPECT_EQ(s.At(logo, col).Fg, 12) << "the first letter in light red";
  }
  call.caller.Send(" ");
  ASSERT_TRUE(call.caller.WaitFor("(R)eread <CR>Next [\u25A0] "s));
  call.caller.Send("\r");
  EXPECT_TRUE(call.caller.WaitEof());
  EXPECT_EQ(call.door.Wait(), 0);
}

// A line that cannot be opened ends the run at once with exit code 8 and
// the setting and the system's reason on the console and in the log.
struct UnopenedCase {
  const char* setting;
  const char* reason;
};
void PrintTo(const UnopenedCase& c, std::ostream* os) { *os << c.setting; }

const UnopenedCase kUnopened[] = {
    {"/dev/nonexistent", "KORVEL_COM1=/dev/nonexistent: No such file or directory"},
    {"fd:9", "KORVEL_COM1=fd:9: descriptor 9 is not open (Bad file descriptor)"},
    {"fd:0,telnet,utf-8", "KORVEL_COM1=fd:0,telnet,utf-8: unknown option \"utf-8\" (known: telnet, cp437, utf8, auto)"},
};

class CallerLineSetting : public ::testing::TestWithParam<UnopenedCase> {};

TEST_P(CallerLineSetting, ALineThatCannotBeOpenedIsReportedWithExitCodeEight) {
  const UnopenedCase& c = GetParam();
  TempBbs bbs;
  bbs.SetEnv("KORVEL_COM1", c.setting);
  const RunResult r = bbs.Run({"READ", std::to_string(kAnsiUser), "1", "2400"});
  EXPECT_EQ(r.ExitCode, 8);
  const std::string message = "Cannot open the caller's line "s + c.reason + ".";
  EXPECT_NE(r.Out.find("* " + message), std::string::npos) << r.Out;
  const std::string log = bbs.Log();
  const size_t logged = log.find("  " + message + "\r\n");
  ASSERT_NE(logged, std::string::npos) << log;
  EXPECT_NE(log.find("END.", logged), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Unopened, CallerLineSetting, ::testing::ValuesIn(kUnopened),
                         [](const ::testing::TestParamInfo<UnopenedCase>& p) { return CaseName(p.param.setting); });

TEST(CallerTerminalE2E, AUserRecordPastTheEndOfUsersDatIsSaidInPlainWords) {
  TempBbs bbs;
  const RunResult r = bbs.Run({"READ", "57", "1", "0"});
  EXPECT_EQ(r.ExitCode, 100) << "the read failure as before";
  const std::string message = "User record 57 is not in " + fixture::LinuxPath(bbs.Host.DataDir, bbs.Root()) +
                              "/USERS.DAT: it holds 8 records, numbered 0 to 7.";
  EXPECT_NE(r.Out.find("* " + message), std::string::npos) << r.Out;
  const std::string log = bbs.Log();
  const size_t said = log.find(message);
  ASSERT_NE(said, std::string::npos) << log;
  EXPECT_NE(log.find("Exited with error 100", said), std::string::npos) << "before the runtime-error report\n" << log;
}

}  // namespace
}  // namespace korvel::testing
