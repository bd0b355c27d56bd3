// The access condition evaluator against a caller set up in-process.
#include "host/acs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/session.h"
#include "fixture/host_fixture.h"
#include "host/host_files.h"
#include "platform/os/clock.h"

namespace korvel {
namespace {

// The caller of most cases: level 20, DSL 10, PValue 5, letters A and C,
// group letter B, ANSI flag, node 1, 2400 bit/s, 30 minutes left.
fixture::UserDescription StandardCaller() {
  fixture::UserDescription u;
  u.Level = 20;
  u.DValue = 10;
  u.PValue = 5;
  u.LetterFlags = "AC";
  u.GLetter = 'B';
  u.Flags = {15};
  u.CallCount = 4;
  u.ZCount = 12;
  return u;
}

class AcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = StandardCaller();
    host_.Ratios = {{20, 2}};
    Session& s = Sess();
    s.ComSpeed = 2400;
    s.NodeNumber = 1;
    s.Caller.SecondsLeft = 1800;
    At(12, 0);
    Apply();
  }
  void TearDown() override { platform::ResetClock(); }

  void Apply() {
    values_.User.bytes = fixture::UserRecord(user_);
    values_.Config.bytes = fixture::ConfigRecord(host_);
  }
  static void At(int hour, int minute) {
    platform::DateTime t;
    t.year = 1993;
    t.month = 11;
    t.day = 6;
    t.hour = hour;
    t.minute = minute;
    platform::SetClock(t);
  }

  HostValues values_;  // the records the conditions read
  fixture::UserDescription user_;
  fixture::HostDescription host_;
};

struct Case {
  const char* condition;
  bool expected;
};

TEST_F(AcsTest, RewritingRulesOnTheStandardCaller) {
  const Case cases[] = {
      {"", true},
      {"s00", true},  // the default of a new item
      {"S20", true},
      {"S21", false},
      {"!S20", false},
      {"!S21", true},
      {"!!S20", false},  // a second "!" has no effect
      {"S20D10", true},
      {"S20D11", false},
      {"S20&D10", true},
      {"S20&D11", false},
      {"S20|D11", true},
      {"S21|D10", true},
      {"S21|D11", false},
      {"S20 | D11", false},  // blanks beside "|": plain juxtaposition
      {"S20 | D10", true},
      {"S10S20|S30", true},  // S10 and (S20 or S30)
      {"S30S20|S10", false},
      {"S10|S30S30", false},  // "|" joins only the characters touching it
      {"(S30|D10)FA", true},
      {"(S30|D10)FB", false},
      {"(S30|D11)FA", false},
      {"FA5", true},  // the 5 is left over
      {"FB5", false},
      {"S", true},  // a bare last letter is never evaluated
      {"FAS", true},
      {"FBS", false},
      {"S99999", true},   // low 16 bits: -31073
      {"S99999999999", true},  // too long to read: 0
      {"S65556", true},   // low 16 bits: 20
      {"S65557", false},  // 21
      {"S65535", true},   // -1
      {"!(S21)", false},  // "!" before a parenthesis is left over
      {"!(S20)", true},
      {"(FBFAFB)|FC", false},  // the group's %^% reduces to %%; "|" joins only one
      {"(FAFBFC)|FC", true},   // ^%^ reduces to %
      {"FA|FB|FD", true},
      {"(S30|S40)|(D10)", true},
      {"((S20)(D10))", true},
      {"f a", false},  // F takes the blank as its argument
      {"fa", true},
      {"GB", true},
      {"gb", true},
      {"GC", false},
      {"EA", true},
      {"EV", false},
      {"EN", false},
      {"JJ", false},
      {"MM", true},
      {"P5", true},
      {"P6", false},
      {"N1", true},
      {"N0", false},
      {"N5", false},
      {"U7", true},
      {"U8", false},
      {"B24", true},
      {"B25", false},
      {"T30", true},
      {"T31", false},
      {"Y720", true},
      {"Y721", false},
      {"Y65535", true},  // -1: any time
      // Conditions that have no meaning are false; "!" still turns them.
      {"A5", false},
      {"EX", false},
      {"JA", false},
      {"MA", false},
      {"ZA", false},
      {"Q", true},   // last position: never evaluated
      {"Q1", false},
      {"!Q1", true},
      // Unbalanced parentheses end, with these results.
      {"S20)", true},
      {"((S20", true},
      {")(S21", false},
      {")S20(", true},
      {"))((", true},
      {"(S21))(S20", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AcsAllows(values_, 7, c.condition), c.expected) << "condition \"" << c.condition << "\"";
}

TEST_F(AcsTest, SessionValuesAndClock) {
  Session& s = Sess();
  s.ComSpeed = 0;  // local session: any speed
  EXPECT_TRUE(AcsAllows(values_, 7, "B96"));
  s.ComSpeed = 1200;
  EXPECT_FALSE(AcsAllows(values_, 7, "B24"));
  EXPECT_TRUE(AcsAllows(values_, 7, "B12"));
  EXPECT_TRUE(AcsAllows(values_, 7, "B"));  // "00": 0 bit/s

  s.Caller.SecondsLeft = 1799;
  EXPECT_FALSE(AcsAllows(values_, 7, "T30"));
  EXPECT_TRUE(AcsAllows(values_, 7, "T29"));

  s.NodeNumber = 0;
  EXPECT_TRUE(AcsAllows(values_, 7, "N"));
  EXPECT_TRUE(AcsAllows(values_, 7, "N0"));

  At(9, 59);
  EXPECT_FALSE(AcsAllows(values_, 7, "Y600"));
  At(10, 0);
  EXPECT_TRUE(AcsAllows(values_, 7, "Y600"));
  At(23, 59);
  EXPECT_TRUE(AcsAllows(values_, 7, "Y600"));
  At(0, 0);
  EXPECT_TRUE(AcsAllows(values_, 7, "Y"));

  EXPECT_TRUE(AcsAllows(values_, -5, "U65531"));  // both sides 16-bit signed
}

TEST_F(AcsTest, FlagsOfTheUserRecord) {
  user_.Flags = {12, 14};
  Apply();
  EXPECT_FALSE(AcsAllows(values_, 0, "EA"));
  EXPECT_TRUE(AcsAllows(values_, 0, "EV"));
  EXPECT_FALSE(AcsAllows(values_, 0, "EN"));
  EXPECT_TRUE(AcsAllows(values_, 0, "JJ"));
  user_.Flags = {};
  Apply();
  EXPECT_TRUE(AcsAllows(values_, 0, "EN"));
  EXPECT_FALSE(AcsAllows(values_, 0, "JJ"));

  user_.PValue = -3;
  Apply();
  EXPECT_FALSE(AcsAllows(values_, 0, "P0"));
  EXPECT_TRUE(AcsAllows(values_, 0, "P65533"));  // -3
}

TEST_F(AcsTest, DownloadRatio) {
  // Ratio 2 at level 20: 12 div 4 = 3 is above it.
  EXPECT_TRUE(AcsAllows(values_, 0, "ZZ"));
  user_.ZCount = 11;  // 11 div 4 = 2
  Apply();
  EXPECT_FALSE(AcsAllows(values_, 0, "ZZ"));
  user_.ZCount = 0;
  Apply();
  EXPECT_FALSE(AcsAllows(values_, 0, "ZZ"));
  user_.ZCount = 5;
  user_.CallCount = 0;  // no ratio can be formed
  Apply();
  EXPECT_FALSE(AcsAllows(values_, 0, "ZZ"));
  host_.Ratios = {{20, -1}};  // a negative ratio: any download counts
  user_.CallCount = 100;
  Apply();
  EXPECT_TRUE(AcsAllows(values_, 0, "ZZ"));
}

TEST_F(AcsTest, AllZeroUserOfAnExport) {
  values_.User = HostUser{};
  EXPECT_TRUE(AcsAllows(values_, 0, "S0"));
  EXPECT_FALSE(AcsAllows(values_, 0, "S1"));
  EXPECT_FALSE(AcsAllows(values_, 0, "FA"));
  EXPECT_FALSE(AcsAllows(values_, 0, "ZZ"));
  EXPECT_TRUE(AcsAllows(values_, 0, "U0"));
}

TEST_F(AcsTest, LongAndStrangeTextsEnd) {
  std::string many;
  while (many.size() < 300) many += "S1|(";
  EXPECT_TRUE(AcsAllows(values_, 0, many));
  std::string closers(300, ')');
  EXPECT_TRUE(AcsAllows(values_, 0, closers));
  std::string junk;
  for (int c = 1; c < 256; ++c) junk += static_cast<char>(c);
  // Any bytes end with a result, and the same one every time.
  EXPECT_EQ(AcsAllows(values_, 0, junk), AcsAllows(values_, 0, junk));
}

}  // namespace
}  // namespace korvel
