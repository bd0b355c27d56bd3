// The door session: opening, output to both sides, keys with supervision, the
// status line.
#include <string>
#include <vector>

#include "caller_line.h"
#include "comm/colour.h"
#include "comm/session.h"
#include "platform/screen/text_screen.h"

namespace korvel {
namespace {

using testing_support::RemoteSessionTest;
using testing_support::ScreenText;

class SessionTest : public RemoteSessionTest {};

// An 80-column row of blanks with texts placed at their columns.
std::string Placed(const std::vector<std::pair<int, std::string>>& pieces) {
  std::string row(80, ' ');
  // Columns count from 1 and string positions from 0. A text replaces as many characters as it
  // has, so the row stays 80 long as long as every piece fits.
  for (const auto& [col, text] : pieces) row.replace(static_cast<size_t>(col - 1), text.size(), text);
  return row;
}

TEST(FormatTimeLeft, HoursMinutesSeconds) {
  // 59999 seconds are 16 hours, 39 minutes and 59 seconds. A negative time is formatted by its
  // size with the sign in front, so -75 gives one minute fifteen.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "00:00:00"}, {3661, "01:01:01"}, {59999, "16:39:59"}, {-75, "-00:01:15"}};
  for (const auto& [seconds, text] : cases) {
    Sess().Caller.SecondsLeft = seconds;
    EXPECT_EQ(FormatTimeLeft(), text) << seconds;
  }
}

TEST(LocalSession, OpenClampsPortAndTime) {
  struct Case {
    int32_t port, seconds;
    int32_t wantPort, wantSeconds;
  };
  // Ports below 1 become 1. A time of 60000 is still accepted, but 60001 drops to 59999, not to
  // 60000.
  for (const Case& c : std::vector<Case>{{0, 60000, 1, 60000}, {-3, 60001, 1, 59999},
                                        {2, 100, 2, 100}}) {
    // Starts every round without the session that the round before opened.
    InitDoorUnit();
    OpenSession(c.port, 0, 0, "A Name That Is Far Longer Than Thirty-Five Letters", "x",
                c.seconds, 0, 25);
    EXPECT_EQ(Sess().ComPort, c.wantPort);
    EXPECT_EQ(Sess().Caller.SecondsLeft, c.wantSeconds);
    EXPECT_EQ(Sess().Caller.UserName.size(), 35u);
    EXPECT_TRUE(Sess().Online);
    EXPECT_EQ(Sess().LastError, 0);
  }
  // A local session rings the console's bell and shows "Local".
  platform::Screen().TakeBells();
  SendText("\a");
  EXPECT_EQ(platform::Screen().TakeBells(), 1);
  EXPECT_EQ(ScreenText(25, 49, 5), "Local");
}

TEST(NoSession, OperationsReportOne) {
  // Leaves the unit set up but with no session open, the state all calls below are made in.
  InitDoorUnit();
  Sess().LineCount = 1;
  SendLine("lost", 2);
  EXPECT_EQ(Sess().LastError, 1);
  EXPECT_EQ(Sess().LineCount, 3);  // counted even without a session
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(Sess().LastError, 1);
  SetAttr(0x1E);
  EXPECT_EQ(Sess().LastError, 1);
  // The refused SetAttr must not leave a trace: the colour is still 7.
  EXPECT_EQ(CurrentAttr(), 7);
}

TEST_F(SessionTest, RemoteOutputKeepsTheConsoleSilent) {
  // TakeBells returns the count and clears it, so this drops bells left over from earlier tests.
  platform::Screen().TakeBells();
  SendLine("Hi\a", 2);
  // The bell goes out to the caller as a byte, followed by two line ends, while the console stays
  // silent.
  EXPECT_EQ(Received(), "Hi\a\r\n\r\n");
  EXPECT_EQ(platform::Screen().TakeBells(), 0);
  EXPECT_EQ(Sess().LineCount, 3);
  SendRemote("\x1B[2J", 1);
  EXPECT_EQ(Received(), "\x1B[2J\r\n");
  // SendRemote is for the caller alone, yet local output must be on again once it returns.
  EXPECT_TRUE(Sess().LocalOutputOn);
}

TEST_F(SessionTest, StatusLineColumns) {
  Session& s = Sess();
  s.Caller.UserName = "Tamsin Vey";
  s.Caller.UserHandle = "Quiet Fox";
  s.ShowNode = true;
  s.NodeNumber = 12;
  s.Emulation = 2;
  DrawStatusLine();
  // The nine letters of the handle and two blanks fill columns 2 to 12, which puts the name at 13.
  // Without a handle the name moves up to column 2, as the second half of the test shows.
  EXPECT_EQ(ScreenText(25, 1, 80), Placed({{2, "Quiet Fox  "}, {13, "Tamsin Vey"}, {37, "Node12"},
                                            {50, "2400"}, {55, "Avt0"}, {61, "KP:      TL: "}}));
  // At takes the column first and then the row, while ScreenText takes the row first.
  EXPECT_EQ(platform::Screen().At(2, 25).attr, s.Status.HandleColour);
  EXPECT_EQ(platform::Screen().At(13, 25).attr, s.Status.NameColour);
  EXPECT_EQ(platform::Screen().At(37, 25).attr, s.Status.NodeColour);
  EXPECT_EQ(platform::Screen().At(61, 25).attr, s.Status.KeysLabelColour);

  // A handle equal to the name apart from case is left out.
  s.Caller.UserHandle = "TAMSIN vey";
  s.ShowNode = false;
  s.Emulation = 1;
  DrawStatusLine();
  EXPECT_EQ(ScreenText(25, 1, 80),
            Placed({{2, "Tamsin Vey"}, {50, "2400"}, {55, "Ansi"}, {61, "KP:      TL: "}}));
  EXPECT_EQ(Received(), "");  // nothing of the status line goes to the caller
}

TEST_F(SessionTest, StatusRowMovesAndTheOldRowIsBlanked) {
  Sess().Status.StatusRow = 1;
  SendText("");  // output repaints after a change of the row
  CheckSession();
  // StatusRow is the row asked for and DrawnStatusRow the one painted; they agree again after the
  // session check.
  EXPECT_EQ(Sess().Status.DrawnStatusRow, 1);
  // The text window makes way for the status line: it starts at row 3 when the line is at the top,
  // and covers rows 1 to 23 when it is at the bottom.
  EXPECT_EQ(platform::Screen().WindowTop(), 3);
  EXPECT_EQ(platform::Screen().At(1, 25).attr, 7);
  EXPECT_EQ(ScreenText(1, 61, 3), "KP:");
  Sess().Status.StatusRow = 25;
  CheckSession();
  EXPECT_EQ(platform::Screen().WindowTop(), 1);
  EXPECT_EQ(platform::Screen().WindowBottom(), 23);
  EXPECT_EQ(ScreenText(1, 61, 3), "   ");
}

TEST_F(SessionTest, GetKeyTakesTheCallersKeysThroughTheFilter) {
  // Changes one key and passes the others, so "az" must arrive as b and z.
  Sess().Hooks.RemoteKeyFilter = [](char c) { return c == 'a' ? 'b' : c; };
  line().Type("az");
  Sess().Caller.IdleSeconds = 40;
  EXPECT_EQ(GetKey(), 'b');
  EXPECT_EQ(Sess().Caller.IdleSeconds, 0);
  EXPECT_EQ(GetKey(), 'z');
  // A filter that changes nothing goes back in, as the hook stays in the shared session.
  Sess().Hooks.RemoteKeyFilter = [](char c) { return c; };
}

// The sequences a terminal sends for its cursor, editing and function keys
// are one key each; nothing of them is a character.
TEST_F(SessionTest, KeysWithoutACharacterComeAsOneKeyEach) {
  line().Type("\x1b[D\x1bOH\x1b[3;5~\x1b[1;2C\x1b[4~x");
  const uint8_t scans[] = {kLeftScan, kHomeScan, kDeleteScan, kRightScan, kEndScan};
  for (uint8_t scan : scans) {
    const KeyStroke key = GetKeyStroke();
    EXPECT_EQ(key.Scan, scan);
    EXPECT_EQ(key.Char, 0);
  }
  const KeyStroke x = GetKeyStroke();
  EXPECT_EQ(x.Char, 'x');
  EXPECT_EQ(x.Scan, 0);

  // GetKey passes them over, PollKey gives none for them.
  line().Type("\x1b[A\x1b[6~\x1bOPy");
  Sess().Caller.IdleSeconds = 40;
  EXPECT_EQ(GetKey(), 'y');
  EXPECT_EQ(Sess().Caller.IdleSeconds, 0);
  line().Type("\x1b[B");
  EXPECT_EQ(GetKeyStroke().Scan, 80);
  line().Type("\x1b[5~");
  while (!RemoteKeyReady()) WaitMillis(1);
  EXPECT_EQ(PollKey(), 0);
  line().Type("k");
  EXPECT_EQ(GetKey(), 'k');
}

// An ESC that nothing continues is the Esc key, once its time is up; an
// ESC followed by a character that starts no sequence is one at once.
TEST_F(SessionTest, AnEscAloneIsTheEscKey) {
  line().Type("\x1b");
  EXPECT_EQ(GetKey(), 27);
  line().Type("\x1bq");
  EXPECT_EQ(GetKey(), 27);
  EXPECT_EQ(GetKey(), 'q');
  // Thrown-away input takes a sequence under way with it.
  line().Type("\x1b[");
  while (!RemoteKeyReady()) WaitMillis(1);
  EXPECT_EQ(PollKey(), 0);
  PurgeInput();
  line().Type("C");
  EXPECT_EQ(GetKey(), 'C');
}

TEST_F(SessionTest, PollKeyDoesNotWaitAndClearsIdleTime) {
  Sess().Caller.IdleSeconds = 100;
  EXPECT_EQ(PollKey(), 0);
  // The poll clears the idle time even though no key came in.
  EXPECT_EQ(Sess().Caller.IdleSeconds, 0);
  // PollKey does not wait, but the wait setting must still be on afterwards, or a later GetKey
  // would return at once.
  EXPECT_TRUE(Sess().KeyWait);
  line().Type("k");
  EXPECT_EQ(PollKey(), 'k');
}

TEST_F(SessionTest, IdleTimeOnTheStatusLine) {
  struct Case {
    uint16_t limit;
    int32_t idle;
    std::string shown;
    bool warning;
  };
  // Idle times up to 15 seconds show as 0:00. With a limit of 180 the warning colour and the bells
  // come at 120, a minute before the limit, but not yet at 119. A limit of 0 leaves the field
  // blank, however long the caller is idle.
  const std::vector<Case> cases = {
      {180, 15, "0:00 ", false}, {180, 16, "0:16 ", false}, {180, 119, "1:59 ", false},
      {180, 120, "2:00 ", true}, {0, 130, "     ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.idle);
    // Repaints the line, so that a time left by the case before cannot pass for this one's.
    DrawStatusLine();
    Sess().Caller.InactivityLimit = c.limit;
    Sess().Caller.IdleSeconds = c.idle;
    Sess().KeyWait = false;  // one pass, no key
    GetKey();
    Sess().KeyWait = true;
    EXPECT_EQ(ScreenText(25, 65, 5), c.shown);
    if (c.limit > 0) {
      EXPECT_EQ(platform::Screen().At(65, 25).attr,
                c.warning ? Sess().Status.IdleWarnColour : Sess().Status.IdleColour);
    }
    // The caller hears three bells with the warning and otherwise gets nothing.
    EXPECT_EQ(Received(), c.warning ? "\a\a\a" : "");
  }
}

TEST_F(SessionTest, TimeLeftAndTheLastMinuteWarning) {
  Session& s = Sess();
  // 99 minutes and 59 seconds, the longest time that fits two digits of minutes.
  s.Caller.SecondsLeft = 5999;
  PollKey();
  EXPECT_EQ(ScreenText(25, 74, 6), "99:59 ");
  EXPECT_EQ(platform::Screen().At(74, 25).attr, s.Status.TimeLeftColour);

  // A colour unlike the warning's, so that the test can see it come back. The Received below drops
  // the bytes of this change.
  SetAttr(0x1E);
  Received();
  s.Caller.SecondsLeft = 50;
  PollKey();
  EXPECT_EQ(Received(),
            "\a\a\x1B[1;31;40m\r\n* You have less then 1 minute left online!\r\n"
            "\x1B[1;33;44m");
  EXPECT_EQ(CurrentAttr(), 0x1E);
  PollKey();
  EXPECT_EQ(Received(), "");  // given once
  // Going above 60 seconds arms the warning again, and reaching exactly 60 gives it once more.
  s.Caller.SecondsLeft = 61;
  PollKey();
  s.Caller.SecondsLeft = 60;
  PollKey();
  EXPECT_NE(Received().find("less then 1 minute"), std::string::npos);  // and again
}

TEST_F(SessionTest, DroppedLineCallsTheCarrierHook) {
  static int calls = 0;
  calls = 0;
  Sess().Hooks.CarrierLostHook = [] {
    ++calls;
    Sess().Online = false;
  };
  line().HangUp();
  // The hook returns here instead of ending the door, so GetKey has to come back by itself, with 0
  // for no key and after one call of the hook.
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(calls, 1);
  Sess().Hooks.CarrierLostHook = CarrierLost;
}

}  // namespace
}  // namespace korvel
