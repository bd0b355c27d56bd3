// The activity log tells why a session ended, so that a SysOp can tell a
// normal end from a dropped caller: one line in the log's own style right
// before END.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace korvel::testing
