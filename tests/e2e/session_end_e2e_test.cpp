// The activity log tells why a session ended, so that a SysOp can tell a
// normal end from a dropped caller: one line in the log's own style right
// before END.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_script.h"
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

TEST(SessionEndE2E, TheLogSaysWhyASessionEnded) {
  struct Case {
    const char* name;
    int user;
    std::string item;                         // posted before the call
    std::vector<std::pair<std::string, std::string>> env;
    std::function<void(DoorProcess&)> call;  // from the title's pause on
    std::string reason;                       // "" for a normal end
  };
  const std::vector<Case> cases = {
      {"the caller is done", kAnsiUser, "Body\r\n", {},
       [](DoorProcess& d) {
         d.Send(" ");
         ASSERT_TRUE(d.WaitFor("(R)eread"));
         d.Send("\r");
       },
       ""},
      {"the caller hangs up", kAnsiUser, "Body\r\n", {}, [](DoorProcess& d) { d.CloseCaller(); }, "carrier lost"},
      {"the caller idles", kAnsiUser, "Body\r\n", {{"KORVEL_INACTIVITY", "2"}}, [](DoorProcess&) {},
       "keyboard inactivity timeout"},
      {"the caller has no time left", kNoTimeUser, "Body\r\n", {}, nullptr, "daily time limit exceeded"},
      {"an item hangs up on him", kAnsiUser, "Read this.\r\n;VERIFY HANGUP\r\nNever shown\r\n", {},
       [](DoorProcess& d) {
         d.Send(" ");
         ASSERT_TRUE(d.WaitFor("[Q]:"));
         d.Send("N");
         ASSERT_TRUE(d.WaitFor("[?]:"));
         d.Send("Y");
       },
       "hung up by a news item"},
      {"the system stops the door", kAnsiUser, "Body\r\n", {}, [](DoorProcess& d) { kill(d.Pid(), SIGTERM); },
       "stop signal SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
}

// A caller who hangs up at any of the door's waits ends the run at once,
// on every kind of line: exit code 0 and the reason in the log, no wait for
// the inactivity time, nothing left running.
class HangUpAtPrompt : public ::testing::TestWithParam<LineKind> {};

TEST_P(HangUpAtPrompt, EndsTheRunAndSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Wait for, then type ("" types nothing); page pauses before the text
    // are answered.
    std::vector<std::pair<std::string, std::string>> steps;
  };
  const std::string user = std::to_string(kAnsiUser), sysop = std::to_string(kSysopUser);
  const std::vector<Case> cases = {
      {"READ at a page pause", {"READ", user, "1", "2400"}, {{"Press any key", " "}, {"Line 5\r\n", ""}, {"Press any key", ""}}},
      {"READ at the end prompt", {"READ", user, "1", "2400"}, {{"Press any key", " "}, {"(R)eread", ""}}},
      {"LIBRARY at its list", {"LIBRARY", user, "1", "2400"}, {{",CR=Unread,Q=Quit): ", "1"}}},
      {"LIBRARY in an item", {"LIBRARY", user, "1", "2400"},
       {{",CR=Unread,Q=Quit): ", "1\r"}, {"Line 5\r\n", ""}, {"Press any key", ""}}},
      {"EDIT at its list", {"EDIT", sysop, "1", "2400"}, {{"Press any key", " "}, {"Editing Mode (#0-", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBbs bbs;
    bbs.PrimeStore();
    std::string lines;
    for (int i = 1; i <= 40; ++i) lines += "Line " + std::to_string(i) + "\r\n";
    ASSERT_EQ(bbs.Post(lines, {"/T\"Long news\""}).ExitCode, 0);
    DoorProcess door(bbs, c.args, GetParam());
    ASSERT_TRUE(door.Start()) << door.Error();
    for (const auto& [text, keys] : c.steps) {
      ExpectPassingPausesOn(door, text, " ");
      if (::testing::Test::HasFatalFailure()) return;
      if (!keys.empty()) door.Send(keys);
    }
    door.CloseCaller();
    EXPECT_EQ(door.WaitExit(), 0);
    EXPECT_EQ(LineBeforeEnd(bbs.Log()).substr(12), "Ended: carrier lost.") << bbs.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, HangUpAtPrompt,
                         ::testing::Values(LineKind::kSocket, LineKind::kTelnet, LineKind::kSerial),
                         [](const ::testing::TestParamInfo<LineKind>& p) { return std::string(LineName(p.param)); });

}  // namespace
}  // namespace korvel::testing
