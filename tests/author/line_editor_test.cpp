// The line editor's keys and commands on an ANSI caller's line: a session
// opened in this process on one end of a socket pair, the test typing ahead
// on the other end and reading what the caller got. The news files live in
// a scratch directory so that the save command can store the text.
#include "author/line_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "author/editor_lines.h"
#include "comm/caller_line.h"
#include "comm/colour.h"
#include "host/host_files.h"
#include "present/presentation.h"
#include "store/news_record.h"
#include "store/store_settings.h"
#include "support/door_process.h"
#include "support/scratch_dir.h"
#include "support/vt_screen.h"
#include "util/text.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing_support::RemoteSessionTest;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LineEditorTest : public RemoteSessionTest {
 protected:
  void SetUp() override {
    RemoteSessionTest::SetUp();
    settings_.Files.ProgramDir = dir_.string() + "/";
    std::ofstream(dir_ / "KORVEL.IDX").close();
    std::ofstream(dir_ / "KORVEL.DAT").close();
    item_.SetTitle("Test");
    Sess().AllowedChars = kGeneralChars;
  }

  // Types the keys ahead, then runs the editor from line 1 on a table of
  // `lines` lines until the keys save or abandon the text.
  void Edit(int lines, const std::string& keys) {
    text_.Allocate(lines);
    line().Type(keys);
    EditText(run_, 1, -1);
  }
  // Types the keys ahead on line 1 alone of a text whose end is line 3:
  // the line they leave and the words a wrap carries on. One line alone
  // leaves the text's end.
  void ExpectOneLine(const std::string& keys, const std::string& expected, const std::string& carry) {
    text_.Allocate(10);
    text_.CurrentLine = 3;
    line().Type(keys);
    EditSingleLine(text_, 1, true);
    EXPECT_EQ(text_.Line(1), expected);
    EXPECT_EQ(text_.WrapCarry, carry);
    EXPECT_EQ(text_.CurrentLine, 3);
    PurgeInput();
    Received();
  }
  // A text of 50 lines, the next line typed being 51.
  void FiftyLines() {
    text_.Allocate(200);
    for (int n = 1; n <= 50; ++n) text_.Line(n) = "line " + std::to_string(n);
    text_.CurrentLine = 51;
  }
  // The text the save command stored, or "(nothing)".
  std::string Saved() const {
    const std::string idx = ReadWhole(dir_ / "KORVEL.IDX");
    if (idx.size() != NewsIndexRecord::kSize) return "(nothing)";
    NewsIndexRecord r;
    std::copy(idx.begin(), idx.end(), r.bytes.begin());
    return ReadWhole(dir_ / "KORVEL.DAT").substr(static_cast<size_t>(r.TextOffset()),
                                                  static_cast<size_t>(r.TextLength()));
  }

  testing::ScratchDir scratch_{"editor"};
  const fs::path dir_ = scratch_.Path();
  HostValues host_;
  SessionCaller caller_;
  Presentation view_{host_, caller_};
  EditorState text_;
  NewsIndexRecord item_;
  EditorSettings settings_;
  EditorRun run_{text_, item_, settings_, view_};
};

// Keys typed on one line alone, until the entry ends.
TEST_F(LineEditorTest, KeysOnALine) {
  struct Case {
    std::string keys, line, carry;
  };
  const std::string a72(72, 'a');
  const Case cases[] = {
      {"abc\r", "abc", ""},
      {"a/b\r", "a/b", ""},
      // A control key right after "|" or "|" and a code digit does what it
      // does alone; the bar stays as text.
      {"ab|\r", "ab|", ""},
      {"ab|1\r", "ab|1", ""},
      {"ab|1\b\r", "ab|", ""},
      {"ab|\x18z\r", "z", ""},
      {"|1x\r", "|1x", ""},
      {"|x|\r", "|x|", ""},
      {"|3x\r", "|3x", ""},
      // Backspace takes a whole colour code, then the character before it.
      {"a|12b\b\b\r", "a", ""},
      {"a|12\b|14b\r", "a|14b", ""},
      // Tab adds five blanks while the line is shorter than 70 on screen.
      {std::string(69, 'x') + "\t\r", std::string(69, 'x') + "     ", ""},
      {std::string(70, 'x') + "\t\r", std::string(70, 'x'), ""},
      {"|12" + std::string(69, 'x') + "\t\r", "|12" + std::string(69, 'x') + "     ", ""},
      // Ctrl-Y takes the last word and the blank before it; Ctrl-X all.
      {"call me now\x19\r", "call me", ""},
      {"word\x19\r", "", ""},
      {"a \x19\r", "a", ""},
      {"one |12two\x19\r", "one", ""},
      {"abc\x18" "d\r", "d", ""},
      // The margin: the word after a blank past 70 moves on...
      {a72 + " wrapp", a72, "wrapp"},
      // ... a blank typed at 78 ends the line and is not kept...
      {std::string(78, 'b') + " ", std::string(78, 'b'), ""},
      // ... and a line without such a blank breaks after 78.
      {std::string(78, 'c'), std::string(78, 'c'), ""},
      // Codes count for nothing on screen, but a line of 95 stored wraps.
      {"|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a",
       "|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a|12a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ExpectOneLine(c.keys, c.line, c.carry);
  }
}

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[F", kDelete = "\x1b[3~";
std::string Times(const std::string& key, int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += key;
  return keys;
}

// Keys on one line with the cursor moved into it: what the line holds then.
TEST_F(LineEditorTest, CursorKeysEditWithinTheLine) {
  struct Case {
    const char* name;
    std::string keys, line, carry;
  };
  const std::string a72(72, 'a');
  const Case cases[] = {
      {"typing inserts", "ac" + kLeft + "b\r", "abc", ""},
      {"Home and End", "bc" + kHome + "a" + kEnd + "d\r", "abcd", ""},
      {"Right passes a code with the character before it", "ab|12c" + kHome + Times(kRight, 2) + "x\r", "ab|12xc", ""},
      {"Delete takes the character under the cursor", "abc" + kHome + kDelete + "\r", "bc", ""},
      {"Backspace the one before", "abc" + kLeft + "\b\r", "ac", ""},
      {"Backspace at the start takes nothing", "abc" + kHome + "\b\r", "abc", ""},
      {"a colour code right before the cursor goes whole", "a|12bc" + kLeft + kLeft + "\b\r", "abc", ""},
      {"Delete before a code leaves the code", "ab|12c" + kLeft + kLeft + kDelete + "\r", "a|12c", ""},
      {"a code typed inside", "abcd" + kLeft + kLeft + "|12\r", "ab|12cd", ""},
      {"a bar and a cursor key", "ab|" + kLeft + "x\r", "abx|", ""},
      {"Ctrl-Y takes the word before the cursor", "one two three" + Times(kLeft, 6) + "\x19\r", "one three", ""},
      {"Ctrl-X the whole line", "abc" + kLeft + "\x18z\r", "z", ""},
      {"Tab inserts blanks", "ab" + kLeft + "\t\r", "a     b", ""},
      {"the other keys do nothing", "a\x1b[A\x1b[B\x1b[5~\x1b[6~\x1b[2~\x1bOP\x1b[17;5~b\r", "ab", ""},
      // Reaching the margin inside the line wraps it as at its end.
      {"a wrap from inside", a72 + " wrap" + kHome + "x", "x" + a72, "wrap"},
      {"a blank inside at the margin", std::string(77, 'b') + kLeft + " ", std::string(76, 'b'), "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOneLine(c.keys, c.line, c.carry);
  }
}

// The caller's screen after editing inside a line with colour codes: the
// text in the colours its codes give, the cursor where it was left. ANSI
// and TTY callers get the same redraw, TTY without the codes.
class LineEditorScreen : public LineEditorTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(LineEditorScreen, ShowsTheLineAsItIsAfterEditingInsideIt) {
  if (!testing::VtScreen::Available()) GTEST_SKIP() << "built without libvterm";
  Sess().Emulation = GetParam();
  text_.Allocate(10);
  text_.CurrentLine = 2;
  SetAttr(3);
  Received();
  // "ab" yellow, "Xcd!" red; the cursor ends before "d".
  line().Type("ab|12cd" + Times(kLeft, 2) + "X" + kHome + "|14" + kEnd + "!" + Times(kLeft, 2) + "\r");
  EditSingleLine(text_, 1, true);
  EXPECT_EQ(text_.Line(1), "|14ab|12Xcd!");
  std::string got = Received();
  ASSERT_GE(got.size(), 2u);
  ASSERT_EQ(got.substr(got.size() - 2), "\r\n");  // Enter: the line's end
  got.resize(got.size() - 2);
  testing::VtScreen screen;
  screen.Feed(got);
  EXPECT_EQ(screen.Row(0), "abXcd!");
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorCol(), 4);
  if (GetParam() == 0) {
    EXPECT_EQ(got.find('\x1b'), std::string::npos) << testing::Visible(got);
  } else {
    const int colours[] = {14, 14, 12, 12, 12, 12};
    for (int col = 0; col < 6; ++col) EXPECT_EQ(screen.At(0, col).Fg, colours[col]) << "column " << col;
  }
}

INSTANTIATE_TEST_SUITE_P(Emulations, LineEditorScreen, ::testing::Values(uint8_t{0}, uint8_t{1}),
                         [](const ::testing::TestParamInfo<uint8_t>& p) { return p.param == 0 ? "Tty" : "Ansi"; });

TEST_F(LineEditorTest, ColourCodesShowAtOnceAndBackspaceBringsTheColourBack) {
  text_.Allocate(10);
  text_.Line(1) = "|14yellow";
  text_.CurrentLine = 2;
  SetAttr(14);
  Received();
  line().Type("|12r\b\bx\r");
  EditSingleLine(text_, 2, true);
  EXPECT_EQ(text_.Line(2), "x");
  // Red at once, nothing echoed for the code; its Backspace erases nothing
  // on screen and goes back to line 1's yellow.
  EXPECT_EQ(Received(), "\x1b[1;31;40mr\b \b\x1b[1;33;40mx\x1b[40m\r\n");
}

TEST_F(LineEditorTest, CtrlYAndCtrlXEraseWhatShowsAndBringTheColourBack) {
  text_.Allocate(10);
  text_.CurrentLine = 2;
  SetAttr(3);
  Received();
  // Ctrl-Y erases the four characters " two" that show, one at a time; the
  // red of the code that went with them gives way to cyan.
  line().Type("one |12two\x19\r");
  EditSingleLine(text_, 1, true);
  EXPECT_EQ(text_.Line(1), "one");
  EXPECT_EQ(Received(), "one \x1b[1;31;40mtwo\b \b\b \b\b \b\b \b\x1b[0;36;40m\x1b[40m\r\n");
  // Ctrl-X erases the whole line in one go.
  text_.Line(1).clear();
  line().Type("ab|12cd\x18\r");
  EditSingleLine(text_, 1, true);
  EXPECT_EQ(text_.Line(1), "");
  EXPECT_EQ(Received(), "ab\x1b[1;31;40mcd\b\b\b\b    \b\b\b\b\x1b[0;36;40m\x1b[40m\r\n");
}

TEST_F(LineEditorTest, TheWordsAWrapMovesOnStartTheNextLine) {
  const std::string a72(72, 'a');
  Edit(10, a72 + " wrapped\rnext\r/SY");
  EXPECT_EQ(Saved(), a72 + "\r\nwrapped\r\nnext\r\n");
  // The moved word is erased behind the margin and shown on the new line.
  const std::string got = Received();
  EXPECT_NE(got.find("wrapp\b\b\b\b\b     \b\b\b\b\b\x1b[40m\r\n\x1b[0;36;40mwrapped"), std::string::npos) << got;
}

TEST_F(LineEditorTest, BackspaceAtALinesStartBacksUpIntoTheLineBefore) {
  Edit(10, "one\rtwo\r\b\b!\r/SY");
  EXPECT_EQ(Saved(), "one\r\ntw!\r\n");
  EXPECT_NE(Received().find("Backed up to line 2:\r\n\x1b[0;36;40mtwo\b \b!"), std::string::npos);
}

TEST_F(LineEditorTest, TheLastLineOfTheTableTakesNoTextAndSaysHowToGoOn) {
  // With a table of three lines the text holds two; the third line ends
  // nothing and takes nothing, and "/S" still saves.
  Edit(3, "one\rtwo\rlost\r/SY");
  EXPECT_EQ(Saved(), "one\r\ntwo\r\n");
  const std::string got = Received();
  EXPECT_EQ(Count(got, "No more lines available; /S saves."), 2u) << got;
  EXPECT_EQ(got.find("lost"), std::string::npos);
}

TEST_F(LineEditorTest, AWrapBeforeTheLastLineBreaksTheLineWhole) {
  const std::string a72(72, 'a');
  Edit(3, "one\r" + a72 + " wrapp/SY");
  EXPECT_EQ(Saved(), "one\r\n" + a72 + " wrapp\r\n");
}

TEST_F(LineEditorTest, BackingUpFromTheLastLineAndTypingOn) {
  Edit(3, "one\rtwo\r\b!\r/SY");
  EXPECT_EQ(Saved(), "one\r\ntwo!\r\n");
}

TEST_F(LineEditorTest, NoLinesAtAllStillSavesAnEmptyText) {
  // The save stamps the item with the moment of saving, whatever it held.
  item_.SetPostDate("01/01/80");
  item_.SetPostTime("00:01");
  const std::string dateBefore = DateMDY(), timeBefore = TimeHM();
  Edit(0, "x\r/SY");
  const std::string dateAfter = DateMDY(), timeAfter = TimeHM();
  EXPECT_EQ(Saved(), "");
  const std::string date = item_.PostDate(), time = item_.PostTime();
  EXPECT_TRUE(date == dateBefore || date == dateAfter) << date;
  EXPECT_TRUE(time == timeBefore || time == timeAfter) << time;
  EXPECT_EQ(Count(Received(), "No more lines available; /S saves."), 2u);
}

TEST_F(LineEditorTest, WordsMovedOnByAReplacedLineStartTheLineTypedNext) {
  const std::string a72(72, 'a');
  Edit(10, "one\rtwo\r/R1\r" + a72 + " wrapped\r/SY");
  EXPECT_EQ(Saved(), a72 + "\r\ntwo\r\nwrapped\r\n");
}

TEST_F(LineEditorTest, InsertUsesTheLastFreeLineThenRefuses) {
  Edit(4, "a\rb\r/I1\rnew\r/I1\r/SY");
  EXPECT_EQ(Saved(), "new\r\na\r\nb\r\n");
  const std::string got = Received();
  EXPECT_EQ(Count(got, "No more lines available."), 1u) << got;
  EXPECT_EQ(Count(got, "No more lines available; /S saves."), 2u) << got;
}

TEST_F(LineEditorTest, TheSettingsScreenOnlyWhereTheFunctionOffersIt) {
  text_.Allocate(10);
  line().Type("M");
  EXPECT_EQ(EditCommand(run_, -1), TextEnd::kOpen);
  EXPECT_NE(Received().find("Sorry, this function/command is not available at this time.\r\n"), std::string::npos);
}

TEST_F(LineEditorTest, LineNumbersAbove255AreNumbersPastTheLastLine) {
  // 300 would be 44 in a byte: line 44 must stay as it is.
  FiftyLines();
  line().Type("R300\r");
  EXPECT_EQ(EditCommand(run_, -1), TextEnd::kOpen);
  EXPECT_EQ(text_.Line(44), "line 44");
  EXPECT_NE(Received().find("Invalid Line."), std::string::npos);

  line().Type("I300\r");
  EXPECT_EQ(EditCommand(run_, -1), TextEnd::kOpen);
  EXPECT_EQ(text_.CurrentLine, 51);
  EXPECT_NE(Received().find("Invalid Line."), std::string::npos);

  // Delete cuts a number past the last line to the last line.
  line().Type("D300\r\r");
  EXPECT_EQ(EditCommand(run_, -1), TextEnd::kOpen);
  EXPECT_EQ(text_.CurrentLine, 50);
  EXPECT_EQ(text_.Line(44), "line 44");
  EXPECT_EQ(text_.Line(49), "line 49");
  EXPECT_EQ(text_.Line(50), "");
  Received();
}

TEST_F(LineEditorTest, DeleteMovesTheRestUpAndEmptiesTheLinesBehind) {
  FiftyLines();
  line().Type("D5\r20\r");
  EXPECT_EQ(EditCommand(run_, -1), TextEnd::kOpen);
  EXPECT_EQ(text_.CurrentLine, 35);
  EXPECT_EQ(text_.Line(4), "line 4");
  EXPECT_EQ(text_.Line(5), "line 21");
  EXPECT_EQ(text_.Line(34), "line 50");
  for (int n = 35; n <= 51; ++n) EXPECT_EQ(text_.Line(n), "") << n;
  Received();
}

TEST_F(LineEditorTest, ListMarksFunctionLinesAndShowsCommandsAsText) {
  text_.Allocate(10);
  text_.Line(1) = ";VERIFY HANGUP";
  text_.Line(2) = "`[@Centre";
  text_.Line(3) = std::string(80, 'z');
  text_.CurrentLine = 4;
  line().Type("LY");
  EXPECT_EQ(EditCommand(run_, -1), TextEnd::kOpen);
  const std::string got = Received();
  // Blinking red "<function>", then the line as text (a command is not run).
  EXPECT_NE(got.find("1: \x1b[1;31;40;5m<function>\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find(";VERIFY HANGUP\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("2: "), std::string::npos) << got;
  // A long line is cut to 75 columns beside its number.
  EXPECT_NE(got.find("3: \x1b[0;36;40m" + std::string(75, 'z') + "\r\n"), std::string::npos) << got;
}

}  // namespace
}  // namespace korvel
