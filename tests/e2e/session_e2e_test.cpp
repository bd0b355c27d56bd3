// How the door ends a call by itself: an idle caller, a caller out of time,
// and the warning in the last minute. The first key wait is the title
// screen's pause prompt, so every case starts there.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "support/door_process.h"

namespace korvel::testing {
namespace {

// Light red from the pause prompt's light blue.
const std::string kRed = Sgr("1;31;40");

TEST(SessionE2E, IdleCallerIsTimedOut) {
  TempBbs bbs;
  bbs.PrimeStore();
  bbs.SetEnv("KORVEL_INACTIVITY", "3");
  std::string cfg = bbs.ReadProgramFile("KORVEL.CFG");
  DoorProcess door(bbs, {"SETUP", std::to_string(kAnsiUser), "1", "2400"});
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.WaitFor(AnsiPausePrompt())) << Visible(door.Bytes());
  // Nobody types: the door says why it ends and closes the line.
  ASSERT_TRUE(door.WaitFor(kRed + "\r\n* Keyboard inactivity timeout!" + CRLF, 3 * kWaitMs))
      << Visible(door.Since(door.Mark()));
  EXPECT_TRUE(door.WaitEof());
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Bytes().find("Enter selection"), std::string::npos);
  EXPECT_EQ(bbs.ReadProgramFile("KORVEL.CFG"), cfg);
  EXPECT_NE(bbs.Log().find("END."), std::string::npos) << bbs.Log();
}

TEST(SessionE2E, CallerWithoutTimeLeftIsSentAway) {
  TempBbs bbs;
  bbs.PrimeStore();
  DoorProcess door(bbs, {"SETUP", std::to_string(kNoTimeUser), "1", "2400"});
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.WaitFor("* Daily time limit has been exceeded!" + CRLF)) << Visible(door.Bytes());
  EXPECT_EQ(door.WaitExit(), 0);
  // The time left as hours, minutes and seconds (zero, or a second below
  // it when the clock ticked), then the message, both in light red.
  static const std::regex shape("\x1b\\[1;31;40m-?00:00:0[01]\r\n\r\n\\* Daily time limit has been exceeded!\r\n");
  EXPECT_TRUE(std::regex_search(door.Bytes(), shape)) << Visible(door.Bytes());
  EXPECT_EQ(door.Bytes().find("Enter selection"), std::string::npos);
}

TEST(SessionE2E, LastMinuteWarningComesOnce) {
  TempBbs bbs;
  bbs.PrimeStore();
  DoorProcess door(bbs, {"SETUP", std::to_string(kOneMinuteUser), "1", "2400"});
  ASSERT_TRUE(door.Start()) << door.Error();
  // Two bells, the warning in light red, then the colour in force before
  // (the pause prompt's light blue) again.
  const std::string warning = "\a\a" + kRed + "\r\n* You have less then 1 minute left online!" + CRLF + Sgr("1;34;40");
  ASSERT_TRUE(door.WaitFor(warning)) << Visible(door.Bytes());
  door.Send(" ");
  ASSERT_TRUE(door.WaitFor("Enter selection (Q=Quit): "));
  door.Send("H");
  ASSERT_TRUE(door.WaitFor("Enter selection (Q=Quit): "));
  door.Send("Q");
  EXPECT_EQ(door.WaitExit(), 0);
  const std::string& all = door.Bytes();
  size_t first = all.find("less then 1 minute");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(all.find("less then 1 minute", first + 1), std::string::npos) << "warned twice";
  EXPECT_EQ(all.find("Daily time limit"), std::string::npos);
}

}  // namespace
}  // namespace korvel::testing
