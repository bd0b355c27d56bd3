// The supervision step against a fake clock and recorded actions: the
// accounting, time running out, the idle warning and end, the last-minute
// warning, the status line's clocks and a dropped line. Nothing sleeps and
// no session of the module is touched.
#include "comm/supervision.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/session.h"

namespace korvel {
namespace {

class FakeClock final : public SupervisionClock {
 public:
  int64_t now = 0;
  int wallReadings = 0;
  int64_t MonotonicMillis() override { return now; }
  int64_t WallTick() override { return 5000 + ++wallReadings; }
};

// Each action as a line of text, in the order they were taken.
class RecordedActions final : public SupervisionActions {
 public:
  std::vector<std::string> done;
  bool dropped = false;
  uint64_t otherWrites = 0;
  std::function<void()> carrierHook = [] {};

  bool LineDropped() override { return dropped; }
  void RingIdleWarning() override { done.push_back("idle bells"); }
  void WarnLastMinute() override { done.push_back("last minute"); }
  void PaintStatus(int col, int row, std::string_view text, uint8_t colour) override {
    char where[32];
    std::snprintf(where, sizeof where, "%d,%d %02X ", col, row, colour);
    done.push_back(where + std::string(text) + "|");
  }
  uint64_t OtherStatusWrites() override { return otherWrites; }
  void EndForInactivity() override { done.push_back("end: inactivity"); }
  void EndForTimeLimit() override { done.push_back("end: time limit"); }
  void CarrierLost() override {
    done.push_back("carrier lost");
    carrierHook();
  }
};

using Done = std::vector<std::string>;

class SupervisionTest : public ::testing::Test {
 protected:
  SupervisionTest() {
    session.Online = true;
    session.Caller.SecondsLeft = 3600;
    session.Caller.InactivityLimit = 0;
    supervision.RestartAccounting(session.Caller);
  }

  // Sets the clock to `ms` and makes one step; what it did.
  Done StepAt(int64_t ms, bool keyTaken = false) {
    clock.now = ms;
    actions.done.clear();
    outcome = supervision.Step(session, keyTaken);
    return actions.done;
  }

  FakeClock clock;
  RecordedActions actions;
  Supervision supervision{clock, actions};
  Session session;
  SupervisionOutcome outcome;
};

// What was done but the painting of one column.
Done Without(const Done& done, std::string_view column) {
  Done rest;
  for (const std::string& d : done)
    if (d.compare(0, column.size(), column) != 0) rest.push_back(d);
  return rest;
}

TEST_F(SupervisionTest, ChargesWholeSecondsAndSaysWhenTheNextIsDue) {
  SessionCaller& c = session.Caller;
  EXPECT_EQ(clock.wallReadings, 1);  // the restart
  StepAt(999);
  EXPECT_EQ(c.SecondsLeft, 3600);
  EXPECT_EQ(supervision.NextCheckMs(), 1);
  StepAt(1000);
  EXPECT_EQ(c.SecondsLeft, 3599);
  EXPECT_EQ(c.IdleSeconds, 1);
  EXPECT_EQ(supervision.NextCheckMs(), 1000);
  EXPECT_EQ(clock.wallReadings, 2);  // read when a second is charged
  EXPECT_EQ(c.LastTick, 5002);
  // Several seconds at once, the rest kept for the next step.
  StepAt(3700);
  EXPECT_EQ(c.SecondsLeft, 3597);
  EXPECT_EQ(supervision.NextCheckMs(), 300);
  StepAt(3800);
  EXPECT_EQ(clock.wallReadings, 3);  // nothing charged, no reading
  StepAt(4000);
  EXPECT_EQ(c.SecondsLeft, 3596);
  EXPECT_EQ(supervision.NextCheckMs(), 1000);

  // A key came: the second is charged and the idle time starts afresh.
  StepAt(5000, true);
  EXPECT_EQ(c.SecondsLeft, 3595);
  EXPECT_EQ(c.IdleSeconds, 0);

  // A stopped timer charges nothing, and the time it stood is not charged
  // after it runs again.
  supervision.SetTimerRunning(c, false);
  StepAt(65000);
  EXPECT_EQ(c.SecondsLeft, 3595);
  EXPECT_EQ(c.IdleSeconds, 0);
  clock.now = 65400;
  supervision.SetTimerRunning(c, true);
  StepAt(66000);
  EXPECT_EQ(c.SecondsLeft, 3595);
  EXPECT_EQ(supervision.NextCheckMs(), 400);
  StepAt(66400);
  EXPECT_EQ(c.SecondsLeft, 3594);
  // Running already: the accounting goes on from its mark.
  clock.now = 66900;
  supervision.SetTimerRunning(c, true);
  StepAt(67400);
  EXPECT_EQ(c.SecondsLeft, 3593);

  // A clock behind the mark charges nothing and never waits past a second.
  StepAt(66900);
  EXPECT_EQ(c.SecondsLeft, 3593);
  EXPECT_EQ(supervision.NextCheckMs(), 1000);
  StepAt(64400);
  StepAt(65400);
  EXPECT_EQ(c.SecondsLeft, 3592);
}

class TimeRunningOut : public SupervisionTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(TimeRunningOut, ShowsTheTimeOutThenEndsTheSession) {
  const bool statusLine = GetParam() > 0;
  session.Status.StatusRow = GetParam();
  session.Caller.SecondsLeft = 2;
  session.Caller.LastMinuteWarned = true;
  EXPECT_EQ(StepAt(1000), statusLine ? Done{"74,25 1B 0:01  |"} : Done{});
  EXPECT_TRUE(outcome.waitOn);
  // The time left in the time-out colour, then the end; nothing is looked
  // at after it.
  actions.dropped = true;
  EXPECT_EQ(StepAt(2000), statusLine ? (Done{"74,25 1C -0:00 |", "end: time limit"}) : Done{"end: time limit"});
  EXPECT_FALSE(outcome.waitOn);
}

INSTANTIATE_TEST_SUITE_P(StatusRows, TimeRunningOut, ::testing::Values(uint8_t{25}, uint8_t{0}),
                         [](const ::testing::TestParamInfo<uint8_t>& p) { return "row" + std::to_string(p.param); });

// The idle time as steps meet it, the time left aside.
struct IdleStep {
  int64_t ms;
  bool keyTaken, newWait;  // newWait: a new wait for a key clears IdleWarned
  Done done;
  bool waitOn = true;
};

struct IdleCase {
  const char* name;
  uint16_t limit;
  std::vector<IdleStep> steps;
};

class IdleSupervision : public SupervisionTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleSupervision, WarnsOncePerWaitAndEndsAtTheLimit) {
  session.Caller.SecondsLeft = 100000;
  session.Caller.InactivityLimit = GetParam().limit;
  for (const IdleStep& step : GetParam().steps) {
    SCOPED_TRACE(step.ms);
    if (step.newWait) session.Caller.IdleWarned = false;
    EXPECT_EQ(Without(StepAt(step.ms, step.keyTaken), "74,"), step.done);
    EXPECT_EQ(outcome.waitOn, step.waitOn);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, IdleSupervision,
    ::testing::Values(
        IdleCase{"start_limit",
                 180,
                 {{15000, false, false, {"65,25 1B 0:00|"}},
                  {15500, false, false, {}},  // unchanged: not written again
                  {16000, false, false, {"65,25 1B 0:16|"}},
                  {119000, false, false, {"65,25 1B 1:59|"}},
                  {120000, false, false, {"idle bells", "65,25 9A 2:00|"}},
                  {121000, false, false, {"65,25 9A 2:01|"}},
                  {122000, false, true, {"idle bells", "65,25 9A 2:02|"}},
                  {130000, true, false, {"65,25 1B 0:00|"}},
                  {250000, false, true, {"idle bells", "65,25 9A 2:00|"}},
                  {310000, false, false, {"end: inactivity"}, false}}},
        // A limit below a minute warns from the first step.
        IdleCase{"under_a_minute",
                 2,
                 {{0, false, false, {"idle bells", "65,25 9A 0:00|"}},
                  {1000, false, false, {"65,25 9A 0:01|"}},
                  {2000, false, false, {"end: inactivity"}, false}}},
        IdleCase{"no_limit", 0, {{16000, false, false, {}}, {90000000, false, false, {}}}}),
    [](const ::testing::TestParamInfo<IdleCase>& p) { return std::string(p.param.name); });

TEST_F(SupervisionTest, LastMinuteWarningOnceUntilTimeIsGivenBack) {
  session.Caller.SecondsLeft = 62;
  EXPECT_EQ(Without(StepAt(1000), "74,"), Done{});
  // Given before the time left is shown.
  EXPECT_EQ(StepAt(2000), (Done{"last minute", "74,25 1B 1:00  |"}));
  EXPECT_EQ(Without(StepAt(3000), "74,"), Done{});
  EXPECT_EQ(Without(StepAt(30000), "74,"), Done{});
  // Time given back, to just above a minute.
  session.Caller.SecondsLeft = 62;
  EXPECT_EQ(Without(StepAt(31000), "74,"), Done{});
  EXPECT_EQ(Without(StepAt(32000), "74,"), Done{"last minute"});
}

TEST_F(SupervisionTest, StatusLineClockIsWrittenWhenItChanges) {
  struct Change {
    const char* what;
    std::function<void(Session&, RecordedActions&)> change;
    int64_t ms;
    Done done;
  };
  const std::vector<Change> changes = {
      {"first step", nullptr, 0, {"74,25 1B 60:00 |"}},
      {"same second", nullptr, 999, {}},
      {"a second later", nullptr, 1000, {"74,25 1B 59:59 |"}},
      {"the status line drawn", [](Session&, RecordedActions& a) { ++a.otherWrites; }, 1100, {"74,25 1B 59:59 |"}},
      {"other colour", [](Session& s, RecordedActions&) { s.Status.TimeLeftColour = 0x70; }, 1200,
       {"74,25 70 59:59 |"}},
      {"other row", [](Session& s, RecordedActions&) { s.Status.StatusRow = 1; }, 1300, {"74,1 70 59:59 |"}},
      {"no status line", [](Session& s, RecordedActions&) { s.Status.StatusRow = 0; }, 2000, {}},
      {"minutes past 99", [](Session& s, RecordedActions&) {
         s.Status.StatusRow = 25;
         s.Caller.SecondsLeft = 6001;
       },
       3000, {"74,25 70 100:00|"}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    if (c.change) c.change(session, actions);
    EXPECT_EQ(StepAt(c.ms), c.done);
  }
}

// Whether the carrier hook takes the session offline.
class DroppedLine : public SupervisionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DroppedLine, CallsTheCarrierEndAfterTheStatusLine) {
  const bool hookEndsSession = GetParam();
  EXPECT_EQ(StepAt(0), Done{"74,25 1B 60:00 |"});
  EXPECT_TRUE(outcome.waitOn);
  actions.dropped = true;
  actions.carrierHook = [this, hookEndsSession] {
    if (hookEndsSession) session.Online = false;
  };
  EXPECT_EQ(StepAt(1000), (Done{"74,25 1B 59:59 |", "carrier lost"}));
  // Waiting goes on only with a session still online.
  EXPECT_EQ(outcome.waitOn, !hookEndsSession);
}

INSTANTIATE_TEST_SUITE_P(Hooks, DroppedLine, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "HookEndsTheSession" : "HookReturnsOnline");
                         });

}  // namespace
}  // namespace korvel
