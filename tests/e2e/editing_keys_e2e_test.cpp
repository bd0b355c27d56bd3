// Cursor and editing keys as today's terminals send them, over each kind of
// line a host hands over: ADD's title and the line editor's lines edited
// with Left, Right, Home, End and Delete in xterm's CSI and SS3 forms, the
// ESC [ n ~ forms and with modifiers, some of them split across reads,
// store what the caller meant and show it so on his screen (libvterm); the
// other such keys do nothing there, a single-key question passes them over,
// and an ESC alone still leaves the editor's command prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_items.h"
#include "e2e/e2e_script.h"
#include "store/news_record.h"
#include "support/door_process.h"
#include "support/door_script.h"
#include "support/tmux_console.h"

namespace korvel::testing {
namespace {

// Keys of an xterm: the normal (CSI) and the application (SS3) forms.
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kUp = "\x1b[A", kHome = "\x1b[H", kEnd = "\x1b[F";
const std::string kLeftSs3 = "\x1bOD", kRightSs3 = "\x1bOC", kDownSs3 = "\x1bOB", kHomeSs3 = "\x1bOH",
                  kEndSs3 = "\x1bOF", kF1 = "\x1bOP";
// The ESC [ n ~ forms: Home, Insert, Delete, End, Page Up, F5.
const std::string kHomeTilde = "\x1b[1~", kInsert = "\x1b[2~", kDelete = "\x1b[3~", kEndTilde = "\x1b[4~",
                  kPageUp = "\x1b[5~", kF5 = "\x1b[15~";
const std::string kShiftLeft = "\x1b[1;2D", kCtrlLeft = "\x1b[1;5D";

// Time between the pieces of a key sent split, so that the door reads
// them apart; well within the time a sequence waits for its rest.
constexpr int kSplitMs = 20;

class EditingKeysOverLine : public DoorScript, public ::testing::WithParamInterface<LineKind> {
 protected:
  void SetUp() override { bbs_.PrimeStore(); }

  // Sends the pieces one after the other, each a read of its own.
  void SendSplit(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
      door_->Send(piece);
      door_->Drain(kSplitMs);
    }
  }
};

TEST_P(EditingKeysOverLine, TitleAndLinesEditedInsideStoreWhatWasMeant) {
  StartDoor({"ADD", std::to_string(kSysopUser), "1", "2400", "/S:s0", "/D:0", "/P:0", "/AY", "/EN"}, GetParam());
  Answer("Press any key", " ");

  // The title: "Harbor Nws" typed, then mended and framed inside.
  Expect("Title of news bulletin: " + Sgr("44") + Sgr("1;36;44") + Spaces(30) + Backspaces(30));
  door_->Send("Harbor Nws");
  SendSplit({"\x1b", "[D"});
  door_->Send(kLeft + "e");                                      // Harbor News
  SendSplit({"\x1b[", "1~"});
  door_->Send("The ");                                           // The Harbor News
  door_->Send(kRightSs3 + kRightSs3 + kRightSs3 + kRightSs3);
  SendSplit({"\x1bO", "C"});
  door_->Send("u" + kEndSs3 + "!");                              // The Harbour News!
  door_->Send(kHomeSs3 + kDelete + kDelete + kDelete);
  SendSplit({"\x1b[3", "~"});                                    // Harbour News!
  door_->Send(kCtrlLeft + kEnd + "\x7f");                        // Harbour News
  // The caller's screen shows the title as it is, the cursor after it.
  const std::string shown = "Title of news bulletin: Harbour News";
  auto titleShown = [&](const std::string&) {
    const VtScreen& screen = door_->Screen();
    const int row = screen.FindRow("Title of news bulletin: ");
    return row >= 0 && screen.Row(row) == shown && screen.CursorRow() == row &&
           screen.CursorCol() == static_cast<int>(shown.size());
  };
  if (VtScreen::Available()) {
    EXPECT_TRUE(door_->WaitUntil(titleShown)) << door_->Screen().Text();
  }
  door_->Send("\r");
  Expect(" lines." + CRLF);
  Expect(std::string(79, '\xC4') + Sgr("0;36;40") + CRLF);

  // Line 1: a letter too many in front, and keys that do nothing here.
  door_->Send("xline one" + kHome + kDelete + kUp + kDownSs3 + kPageUp + kInsert + kF1 + kF5);
  door_->Send(kEndTilde + "\r");
  // Line 2: words put in between, after a colour code.
  door_->Send("two |12red" + kLeft + kLeftSs3);
  SendSplit({"\x1b[1;", "2D"});
  door_->Send("bright " + kEnd + "\r");
  // Line 3: the command prompt passes Up over and leaves at an ESC alone.
  door_->Send("/");
  Expect("Command (?=Help): " + Sgr("1;37;40"));
  door_->Send(kUp + "\x1b");
  Expect(Erase(20));
  door_->Send("tree" + kHome + kRight + "h" + kEnd + "\r");
  SaveAndEndOn(*door_);

  const std::vector<NewsIndexRecord> records = IndexRecords(bbs_);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].Title(), "Harbour News");
  EXPECT_EQ(ItemText(bbs_, records[1]), "line one\r\ntwo |12bright red\r\nthree\r\n");

  if (!VtScreen::Available()) return;
  const VtScreen& screen = door_->Screen();
  const int one = screen.FindRow("line one");
  ASSERT_GE(one, 0) << screen.Text();
  EXPECT_EQ(screen.Row(one), "line one");
  EXPECT_EQ(screen.Row(one + 1), "two bright red");
  for (int col = 4; col < 14; ++col) EXPECT_EQ(screen.At(one + 1, col).Fg, 12) << "column " << col;
  EXPECT_EQ(screen.Row(one + 2), "three");
}

INSTANTIATE_TEST_SUITE_P(Lines, EditingKeysOverLine,
                         ::testing::Values(LineKind::kSocket, LineKind::kTelnet, LineKind::kSerial),
                         [](const ::testing::TestParamInfo<LineKind>& p) { return LineName(p.param); });

// At READ's end prompt Up, End and F3 are no answer: before they were ESC
// and bracket and letters, and "A" and "R" there read the item again.
TEST(EditingKeysE2E, ASingleKeyQuestionPassesThemOver) {
  TempBbs bbs;
  bbs.PrimeStore();
  PostItem(bbs, "Keys", "Body of keys\r\n", {});
  DoorProcess door(bbs, {"READ", std::to_string(kAnsiUser), "1", "2400"});
  ASSERT_TRUE(door.Start()) << door.Error();
  AnswerOn(door, "Press any key", " ");
  ExpectOn(door, "Body of keys");
  AnswerOn(door, "(R)eread <CR>Next", kUp + kEnd + "\x1bOR" + "\x1b[1;5R");
  door.Send("\r");
  EXPECT_EQ(door.WaitExit(), 0);
  const std::string& got = door.Bytes();
  EXPECT_EQ(got.find("Body of keys"), got.rfind("Body of keys")) << "read again";
}

// The console's keys edit the same way: its terminal's Left, Home, End and
// Delete in the line editor.
TEST(EditingKeysE2E, TheConsolesKeysEditTheLineToo) {
  if (!TmuxConsole::Available()) GTEST_SKIP() << "tmux is not installed";
  TempBbs bbs;
  bbs.PrimeStore();
  TmuxConsole console(bbs, QuietAddAtTheConsole());
  ASSERT_NO_FATAL_FAILURE(OpenEditorAtTheConsole(console));
  console.Type("xLocl line");
  console.Keys({"Left", "Left", "Left", "Left", "Left", "Left"});
  console.Type("a");
  console.Keys({"Home", "DC", "End"});
  console.Type("!");
  ASSERT_TRUE(console.WaitForScreen("Local line!")) << console.Capture();
  console.Key("Enter");
  SaveAndEndAtTheConsole(console);
  const std::vector<NewsIndexRecord> records = IndexRecords(bbs);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(ItemText(bbs, records[1]), "Local line!\r\n");
}

}  // namespace
}  // namespace korvel::testing
