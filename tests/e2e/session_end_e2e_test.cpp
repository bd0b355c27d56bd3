// The activity log tells why a session ended, so that a SysOp can tell a
// normal end from a dropped caller: one line in the log's own style right
// before END.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/e2e_script.h"
#include "support/case_name.h"
#include "support/door_process.h"

namespace korvel::testing {
namespace {

// The line of the log right before its last END line.
std::string LineBeforeEnd(const std::string& log) {
  const size_t end = log.rfind("  END.\r\n");
  if (end == std::string::npos) return "(no END)";
  const size_t endLine = log.rfind("\r\n", end);
  if (endLine == std::string::npos) return "(nothing before END)";
  const size_t start = log.rfind("\r\n", endLine - 1);
  return log.substr(start == std::string::npos ? 0 : start + 2, endLine - (start == std::string::npos ? 0 : start + 2));
}

struct EndCase {
  const char* name;
  int user;
  std::string item;                         // posted before the call
  std::vector<std::pair<std::string, std::string>> env;
  std::function<void(DoorProcess&)> call;  // from the title's pause on
  std::string reason;                       // "" for a normal end
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEnds[] = {
    {"the caller is done", kAnsiUser, "Body\r\n", {},
     [](DoorProcess& d) {
       d.Send(" ");
       AnswerOn(d, "(R)eread", "\r");
     },
     ""},
    {"the caller hangs up", kAnsiUser, "Body\r\n", {}, [](DoorProcess& d) { d.CloseCaller(); }, "carrier lost"},
    {"the caller idles", kAnsiUser, "Body\r\n", {{"KORVEL_INACTIVITY", "2"}}, [](DoorProcess&) {},
     "keyboard inactivity timeout"},
    {"the caller has no time left", kNoTimeUser, "Body\r\n", {}, nullptr, "daily time limit exceeded"},
    {"an item hangs up on him", kAnsiUser, "Read this.\r\n;VERIFY HANGUP\r\nNever shown\r\n", {},
     [](DoorProcess& d) {
       d.Send(" ");
       AnswerOn(d, "[Q]:", "N");
       AnswerOn(d, "[?]:", "Y");
     },
     "hung up by a news item"},
    {"the system stops the door", kAnsiUser, "Body\r\n", {}, [](DoorProcess& d) { kill(d.Pid(), SIGTERM); },
     "stop signal SIGTERM"},
};

class SessionEndE2E : public ::testing::TestWithParam<EndCase> {};

TEST_P(SessionEndE2E, TheLogSaysWhyASessionEnded) {
  const EndCase& c = GetParam();
  TempBbs bbs;
  bbs.PrimeStore();
  for (const auto& [name, value] : c.env) bbs.SetEnv(name, value);
  ASSERT_EQ(bbs.Post(c.item, {"/T\"News\""}).ExitCode, 0);
  DoorProcess door(bbs, {"READ", std::to_string(c.user), "1", "2400"});
  ASSERT_TRUE(door.Start()) << door.Error();
  if (c.call) {
    ASSERT_TRUE(door.WaitFor("Press any key")) << Visible(door.Bytes());
    c.call(door);
  }
  EXPECT_EQ(door.WaitExit(3 * kWaitMs), 0);
  const std::string before = LineBeforeEnd(bbs.Log());
  if (c.reason.empty()) {
    EXPECT_EQ(bbs.Log().find("Ended:"), std::string::npos) << bbs.Log();
    EXPECT_NE(before.find("Read: 1"), std::string::npos) << before;
  } else {
    static const std::regex stamp("# \\d\\d:\\d\\d:\\d\\d  Ended: .*\\.");
    EXPECT_TRUE(std::regex_match(before, stamp)) << before;
    EXPECT_EQ(before.substr(12), "Ended: " + c.reason + ".") << bbs.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndE2E, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return CaseName(p.param.name); });

// A caller who hangs up at any of the door's waits ends the run at once,
// on every kind of line: exit code 0 and the reason in the log, no wait for
// the inactivity time, nothing left running.
struct PromptCase {
  const char* name;
  std::vector<std::string> args;
  // Wait for, then type ("" types nothing); page pauses before the text
  // are answered.
  std::vector<std::pair<std::string, std::string>> steps;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

const std::string kUser = std::to_string(kAnsiUser), kSysop = std::to_string(kSysopUser);
const PromptCase kPrompts[] = {
    {"READ at a page pause", {"READ", kUser, "1", "2400"}, {{"Press any key", " "}, {"Line 5\r\n", ""}, {"Press any key", ""}}},
    {"READ at the end prompt", {"READ", kUser, "1", "2400"}, {{"Press any key", " "}, {"(R)eread", ""}}},
    {"LIBRARY at its list", {"LIBRARY", kUser, "1", "2400"}, {{",CR=Unread,Q=Quit): ", "1"}}},
    {"LIBRARY in an item", {"LIBRARY", kUser, "1", "2400"},
     {{",CR=Unread,Q=Quit): ", "1\r"}, {"Line 5\r\n", ""}, {"Press any key", ""}}},
    {"EDIT at its list", {"EDIT", kSysop, "1", "2400"}, {{"Press any key", " "}, {"Editing Mode (#0-", "1"}}},
};

class HangUpAtPrompt : public ::testing::TestWithParam<std::tuple<LineKind, PromptCase>> {};

TEST_P(HangUpAtPrompt, EndsTheRunAndSaysWhy) {
  const auto& [line, c] = GetParam();
  TempBbs bbs;
  bbs.PrimeStore();
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "Line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(bbs.Post(lines, {"/T\"Long news\""}).ExitCode, 0);
  DoorProcess door(bbs, c.args, line);
  ASSERT_TRUE(door.Start()) << door.Error();
  for (const auto& [text, keys] : c.steps) {
    ASSERT_NO_FATAL_FAILURE(ExpectPassingPausesOn(door, text, " "));
    if (!keys.empty()) door.Send(keys);
  }
  door.CloseCaller();
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(LineBeforeEnd(bbs.Log()).substr(12), "Ended: carrier lost.") << bbs.Log();
}

INSTANTIATE_TEST_SUITE_P(Lines, HangUpAtPrompt,
                         ::testing::Combine(::testing::Values(LineKind::kSocket, LineKind::kTelnet, LineKind::kSerial),
                                            ::testing::ValuesIn(kPrompts)),
                         [](const ::testing::TestParamInfo<HangUpAtPrompt::ParamType>& p) {
                           return std::string(LineName(std::get<0>(p.param))) + "_" +
                                  CaseName(std::get<1>(p.param).name);
                         });

}  // namespace
}  // namespace korvel::testing
