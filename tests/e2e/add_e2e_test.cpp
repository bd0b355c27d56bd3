// ADD as the SysOp meets it from a remote ANSI terminal: the settings from
// options or answered, the line editor and its commands, the saved item in
// the news files and READ of it.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_script.h"
#include "e2e/e2e_items.h"
#include "store/news_record.h"
#include "store/seal.h"
#include "support/door_process.h"
#include "support/door_script.h"
#include "support/tmux_console.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

class AddE2E : public DoorScript {
 protected:
  void SetUp() override { bbs_.PrimeStore(); }

  void Start(int user, std::vector<std::string> options = {}) {
    std::vector<std::string> args{"ADD", std::to_string(user), "1", "2400"};
    args.insert(args.end(), options.begin(), options.end());
    StartDoor(args, line_);
    Answer("Press any key", " ");
  }

  // ADD with every question skipped (but for `extra` options), up to the
  // editor's first line.
  void StartEditor(int user, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> options = kQuiet;
    options.insert(options.end(), extra.begin(), extra.end());
    Start(user, options);
    Expect(" lines." + CRLF);
    Expect(std::string(79, '\xC4') + Sgr("0;36;40") + CRLF);
  }
  // Waits for the text while answering the page pauses on the way.
  void ExpectPaging(DoorProcess& door, const std::string& text) { ExpectPassingPausesOn(door, text, " "); }

  // "/" and a command key, once the prompt shows.
  void Command(char key) { EditorCommandOn(*door_, key); }
  void SaveAndEnd() { SaveAndEndOn(*door_); }

  std::vector<NewsIndexRecord> Records() const { return IndexRecords(bbs_); }
  std::string TextOf(const NewsIndexRecord& r) const { return ItemText(bbs_, r); }

  LineKind line_ = LineKind::kSocket;
};

// The same over each kind of line a host hands over.
class AddOverLine : public AddE2E, public ::testing::WithParamInterface<LineKind> {
 protected:
  void SetUp() override {
    line_ = GetParam();
    // The SysOp's handle ends in 0xFF, which a telnet line carries doubled.
    bbs_.Host.Users[kSysopUser].Handle = "Mira\xFF";
    AddE2E::SetUp();
  }
};

TEST_P(AddOverLine, AShortItemTypedAndSaved) {
  StartEditor(kSysopUser);
  door_->Send("Caf\x82 \xFFok\r");
  if (line_ == LineKind::kTelnet) {
    // The client answers in the middle of the typing: none of it is text.
    const unsigned char answer[] = {255, 250, 24, 0, 'V', 'T', '1', '0', '0', 255, 240, 255, 252, 1};
    door_->SendWire(std::string_view(reinterpret_cast<const char*>(answer), sizeof answer));
  }
  door_->Send("Second line\r");
  SaveAndEnd();
  const std::vector<NewsIndexRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(CheckSeal(records[1]));
  EXPECT_EQ(records[1].Author(), "Mira\xFF");
  // 0xFF is not a key the editor takes; the character above it went through.
  EXPECT_EQ(TextOf(records[1]), "Caf\x82 ok\r\nSecond line\r\n");
  // The header shows the author: on a telnet line with 0xFF doubled, and no
  // lone 0xFF anywhere on the wire but in the door's option negotiation
  // (IAC, WILL, WONT, DO or DONT, an option).
  EXPECT_NE(door_->Bytes().find("Mira\xFF"), std::string::npos) << Visible(door_->Bytes());
  const std::string& wire = door_->Wire();
  if (line_ == LineKind::kTelnet) {
    EXPECT_NE(wire.find("Mira\xFF\xFF"), std::string::npos);
    for (size_t at = wire.find('\xFF'); at != std::string::npos;) {
      const auto next = static_cast<unsigned char>(wire[at + 1]);
      ASSERT_TRUE(next == 0xFF || (next >= 251 && next <= 254)) << "at " << at;
      at = wire.find('\xFF', at + (next == 0xFF ? 2 : 3));
    }
  } else {
    EXPECT_EQ(wire, door_->Bytes());
  }
}

TEST_P(AddOverLine, ADroppedLineInsideTheEditorStoresNothing) {
  const std::string indexBefore = bbs_.ReadProgramFile("KORVEL.IDX");
  const std::string dataBefore = bbs_.ReadProgramFile("KORVEL.DAT");
  StartEditor(kSysopUser);
  door_->Send("half a line\rand more\r");
  Command('S');
  Expect("Save news? [No]: ");
  door_->CloseCaller();
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.IDX"), indexBefore);
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.DAT"), dataBefore);
  for (const auto& entry : fs::directory_iterator(bbs_.ProgramDir()))
    EXPECT_EQ(entry.path().filename().string().rfind("NEWS", 0), std::string::npos) << entry.path();
  EXPECT_NE(bbs_.Log().find("END."), std::string::npos) << bbs_.Log();
}

INSTANTIATE_TEST_SUITE_P(Lines, AddOverLine,
                         ::testing::Values(LineKind::kSocket, LineKind::kTelnet, LineKind::kSerial),
                         [](const ::testing::TestParamInfo<LineKind>& p) { return LineName(p.param); });

TEST_F(AddE2E, EveryOptionGivenAsksOnlyTheReadingPause) {
  Start(kSysopUser, {"/T\"Board", "moves\"", "/S:s20*f5", "/D:14", "/AN", "/EY"});
  Expect("the actual news item.  <CR> will accept defaults." + CRLF + CRLF);
  // The next thing shown is the reading pause question, with its field.
  const std::string pause = Sgr("1;34;40") + "Forced reading pause length in seconds? (1-255, 0 for no pause): " +
                            Sgr("44") + Sgr("1;36;44") + Spaces(3) + Backspaces(3);
  Expect(pause);
  EXPECT_EQ(door_->Since(door_->Mark() - pause.size()).substr(0, pause.size()), pause);
  door_->Send("5\r");
  Expect("You have " + Sgr("1;33;40") + "200" + Sgr("0;36;40") + " lines.");
  door_->Send("Hello there\r/");
  Answer("Command (?=Help): ", "S");
  Answer("Save news? [No]: ", "Y");
  Answer("Post another news item? [No]: ", "\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  for (const char* asked : {"Title of news", "ACS to read", "deleted?", "abortable?", "every logon?"})
    EXPECT_EQ(door_->Bytes().find(asked), std::string::npos) << asked;
  std::vector<NewsIndexRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  const NewsIndexRecord& r = records[1];
  EXPECT_TRUE(CheckSeal(r));
  EXPECT_EQ(r.Title(), "Board moves");
  EXPECT_EQ(r.Author(), "Mira");
  EXPECT_EQ(r.ReadAcs(), "s20|f5");
  EXPECT_EQ(r.DeletionDays(), 14);
  EXPECT_EQ(r.ReadingPause(), 5);
  EXPECT_FALSE(r.Abortable());
  EXPECT_FALSE(r.ReadOnce());
  EXPECT_FALSE(r.Deleted());
  EXPECT_EQ(r.PostDate(), "11/06/93");
  EXPECT_EQ(r.PostTime(), "10:00");
  EXPECT_EQ(TextOf(r), "Hello there\r\n");
  EXPECT_NE(bbs_.Log().find("Saved news bulletin \"Board moves\"."), std::string::npos) << bbs_.Log();
}

TEST_F(AddE2E, EveryPromptAnsweredAndASecondItemInTheSameRun) {
  Start(kAnsiUser);
  const std::string field = Sgr("44") + Sgr("1;36;44");
  Answer(Sgr("1;34;40") + "Title of news bulletin: " + field + Spaces(30) + Backspaces(30), "Harbor news\r");
  // The current value stands in the field, and Enter keeps it.
  Answer("ACS to read news bulletin: " + field + Spaces(30) + Backspaces(30) + "s00", "\r");
  const std::string days = "In how many days should the news be deleted? (1-255, 0 for manual): " + field +
                           Spaces(3) + Backspaces(3);
  Answer(days, "300\r");
  // Above 255 the same question comes again, without a message.
  Expect(Sgr("40") + CRLF + Sgr("1;34;40") + days);
  door_->Send("\r");
  Answer("Forced reading pause length in seconds? (1-255, 0 for no pause): ", "\r");
  // Keys other than Y, N and Enter do nothing; lower case works.
  Answer("Display of news item is abortable? [Yes]: " + Sgr("1;36;40"), "xn");
  Expect("No" + CRLF);
  Answer("Display news item during every logon? [No]: " + Sgr("1;36;40"), "y");
  Expect("Yes" + CRLF);
  // The header of the item as it stands, then the editor.
  Expect("Harbor news");
  Expect("From: " + Sgr("1;36;40") + "Zed");
  Answer("You have " + Sgr("1;33;40") + "200", "First item\r/");
  Answer("Command (?=Help): ", "S");
  Answer("Save news? [No]: ", "Y");
  Answer("Post another news item? [No]: " + Sgr("1;36;40"), "Y");
  Expect("Yes" + CRLF);
  // The second item starts from the defaults again.
  Answer("Title of news bulletin: " + field + Spaces(30) + Backspaces(30), "Second\r");
  Answer("ACS to read news bulletin: " + field + Spaces(30) + Backspaces(30) + "s00", "\b\b\bs10\r");
  Answer("(1-255, 0 for manual): ", "255\r");
  Answer("(1-255, 0 for no pause): ", "7\r");
  Answer("abortable? [Yes]: ", "\r");
  Answer("every logon? [No]: ", "\r");
  Answer("You have ", "Two\r/");
  Answer("Command (?=Help): ", "S");
  Answer("Save news? [No]: ", "y");
  Answer("Post another news item? [No]: ", "n");
  EXPECT_EQ(door_->WaitExit(), 0);

  std::vector<NewsIndexRecord> records = Records();
  ASSERT_EQ(records.size(), 3u);
  const NewsIndexRecord& first = records[1];
  EXPECT_TRUE(CheckSeal(first));
  EXPECT_EQ(first.Title(), "Harbor news");
  EXPECT_EQ(first.Author(), "Zed");
  EXPECT_EQ(first.ReadAcs(), "s00");
  EXPECT_EQ(first.DeletionDays(), 0);
  EXPECT_EQ(first.ReadingPause(), 0);
  EXPECT_FALSE(first.Abortable());
  EXPECT_FALSE(first.ReadOnce());
  EXPECT_EQ(TextOf(first), "First item\r\n");
  const NewsIndexRecord& second = records[2];
  EXPECT_TRUE(CheckSeal(second));
  EXPECT_EQ(second.Title(), "Second");
  EXPECT_EQ(second.ReadAcs(), "s10");
  EXPECT_EQ(second.DeletionDays(), 255);
  EXPECT_EQ(second.ReadingPause(), 7);
  EXPECT_TRUE(second.Abortable());
  EXPECT_TRUE(second.ReadOnce());
  EXPECT_EQ(TextOf(second), "Two\r\n");
  EXPECT_EQ(second.TextOffset(), first.TextOffset() + first.TextLength());
}

TEST_F(AddE2E, TitleWithoutClosingQuoteAndNumbersAboveAByte) {
  Start(kAnsiUser, {"/S:s0", "/D:300", "/P:0", "/AY", "/EN", "/T\"Late", "title"});
  Answer("You have ", "x\r/");
  Answer("Command (?=Help): ", "S");
  Answer("Save news? [No]: ", "Y");
  Answer("Post another news item? [No]: ", "\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  std::vector<NewsIndexRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  // The title runs to the end of the options, the blank after the last one
  // included; 300 days is stored as its low byte.
  EXPECT_EQ(records[1].Title(), "Late title ");
  EXPECT_EQ(records[1].DeletionDays(), 44);
}

// The author of the item: the handle, or the real name with /R or when the
// configuration has real names by default.
struct AuthorCase {
  bool defaultRealName, option;
  const char* author;
};
void PrintTo(const AuthorCase& c, std::ostream* os) {
  *os << (c.defaultRealName ? "real names by default" : "handles by default") << (c.option ? ", /R" : "");
}

class AddAuthor : public AddE2E, public ::testing::WithParamInterface<AuthorCase> {};

TEST_P(AddAuthor, RealNameOptionAndDefaultRealName) {
  if (GetParam().defaultRealName) {
    std::string cfg = bbs_.ReadProgramFile("KORVEL.CFG");
    ASSERT_EQ(cfg.size(), 1024u);
    cfg[597] = 1;  // DefaultRealName
    bbs_.WriteProgramFile("KORVEL.CFG", cfg);
  }
  std::vector<std::string> options = kQuiet;
  if (GetParam().option) options.push_back("/R");
  Start(kAnsiUser, options);
  Answer("You have ", "x\r/");
  Answer("Command (?=Help): ", "S");
  Answer("Save news? [No]: ", "Y");
  Answer("Post another news item? [No]: ", "\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records().back().Author(), GetParam().author);
}

INSTANTIATE_TEST_SUITE_P(Authors, AddAuthor,
                         ::testing::Values(AuthorCase{false, false, "Zed"}, AuthorCase{false, true, "Zed Caller"},
                                           AuthorCase{true, false, "Zed Caller"}, AuthorCase{true, true, "Zed Caller"}),
                         [](const ::testing::TestParamInfo<AuthorCase>& p) {
                           return std::string(p.param.defaultRealName ? "RealNamesByDefault" : "HandlesByDefault") +
                                  (p.param.option ? "WithR" : "");
                         });

TEST_F(AddE2E, TypedTextWithWrapColourCentredAndBoxedLinesReadsBack) {
  StartEditor(kSysopUser);
  // 72 letters, a blank after column 70, then a word that crosses the
  // margin: the word moves on to the next line.
  const std::string letters(72, 'a');
  door_->Send(letters + " wrapped\r");
  // A colour code takes effect at once; Backspace right after one takes it
  // whole and brings back the colour before it.
  door_->Send("|12Red |14\bstill red\r");
  Command('C');
  Answer("/C:", "Centred\r");
  Command('B');
  Answer("/B:", "Boxed title\r");
  door_->Send("/");
  Expect("Command (?=Help): ");
  if (VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    int first = s.FindRow(letters);
    ASSERT_GE(first, 0) << s.Text();
    EXPECT_EQ(s.Row(first), letters);
    EXPECT_EQ(s.Row(first + 1), "wrapped");
    EXPECT_EQ(s.Row(first + 2), "Red still red");
    EXPECT_EQ(s.At(first + 2, 0).Fg, 12);
    EXPECT_EQ(s.At(first + 2, 4).Fg, 12);
    EXPECT_EQ(s.Row(first + 3), "/C:Centred");
    EXPECT_EQ(s.Row(first + 4), "/B:Boxed title");
  }
  door_->Send("S");
  Answer("Save news? [No]: ", "Y");
  Answer("Post another news item? [No]: ", "\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  std::vector<NewsIndexRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(TextOf(records[1]),
            letters + "\r\nwrapped\r\n|12Red still red\r\n`[@Centred\r\n`[#Boxed title\r\n");

  // READ shows the new item to a caller at once.
  StartDoor({"READ", std::to_string(kAnsiUser), "1", "2400"});
  Answer("Press any key", " ");
  Expect("(R)eread <CR>Next");
  if (VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    EXPECT_GE(s.FindRow("Typed news"), 0) << s.Text();
    int red = s.FindRow("Red still red");
    ASSERT_GE(red, 0) << s.Text();
    EXPECT_EQ(s.At(red, 0).Fg, 12);
    int centred = s.FindRow("Centred");
    ASSERT_GE(centred, 0) << s.Text();
    EXPECT_EQ(s.FindCol(centred, "Centred"), 36);
    int boxed = s.FindRow("Boxed title");
    ASSERT_GE(boxed, 1) << s.Text();
    EXPECT_NE(s.Row(boxed - 1).find("\u250C"), std::string::npos) << s.Text();
    EXPECT_NE(s.Row(boxed).find("\u2502 Boxed title \u2502"), std::string::npos) << s.Text();
  }
  door_->Send("\r");
  EXPECT_EQ(door_->WaitExit(), 0);
}

TEST_F(AddE2E, DeleteInsertReplaceSearchAndListOnATenLineText) {
  StartEditor(kSysopUser);
  for (int i = 1; i <= 10; ++i) door_->Send("Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r");
  // Delete 3 to 5: old line 6 is line 3 now, and the next line typed is 8.
  Command('D');
  Answer("Delete from line (1-10)? : " + Sgr("1;36;40"), "3\r");
  Answer("Delete to line (3-10)? [3] : " + Sgr("1;36;40"), "5\r");
  Command('I');
  Answer("Insert before line (1-7)? : " + Sgr("1;36;40"), "2\r");
  Answer("New Line:" + CRLF, "Inserted\r");
  Command('R');
  Answer("Replace line (1-8)? : " + Sgr("1;36;40"), "1\r");
  Expect("Original Line:" + CRLF);
  Expect("Line 01" + CRLF);
  Answer("New Line:" + CRLF, "Replaced\r");
  // A number past the last line changes nothing.
  Command('R');
  Answer("Replace line (1-8)? : ", "9\r");
  Expect("Invalid Line." + CRLF);
  Command('E');
  Answer("Edit line (1-8)? : ", "4\r");
  Expect("Current line:" + CRLF);
  Expect("Line 06" + CRLF);
  Answer("Search string : ", "06\r");
  Answer("Replace string: ", "six\r");
  Expect("Line now reads:" + CRLF);
  Expect("Line six" + CRLF);
  Command('E');
  Answer("Edit line (1-8)? : ", "2\r");
  Answer("Search string : ", "\r");
  Expect("String not found!" + CRLF + CRLF);
  // Delete with Enter at the second question deletes the first line given.
  Command('D');
  Answer("Delete from line (1-8)? : ", "8\r");
  Answer("Delete to line (8-8)? [8] : ", "\r");
  door_->Send("Last\r");
  Command('L');
  Answer("List with line numbers? [No]: ", "Y");
  Expect("Yes" + CRLF);
  Expect("** Total lines: " + Sgr("1;33;40") + "8");
  Expect("8: ");
  Expect("Last" + CRLF);
  if (VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    const char* const listed[] = {"1: Replaced", "2: Inserted", "3: Line 02", "4: Line six",
                                  "5: Line 07",  "6: Line 08",  "7: Line 09", "8: Last"};
    int row = s.FindRow("1: Replaced");
    ASSERT_GE(row, 0) << s.Text();
    for (const char* line : listed) EXPECT_EQ(s.Row(row++), line) << s.Text();
    EXPECT_EQ(s.At(row - 1, 0).Fg, 11);  // the number
    EXPECT_EQ(s.At(row - 1, 3).Fg, 3);   // the line in its own colour
  }
  SaveAndEnd();
  EXPECT_EQ(TextOf(Records().back()),
            "Replaced\r\nInserted\r\nLine 02\r\nLine six\r\nLine 07\r\nLine 08\r\nLine 09\r\nLast\r\n");
}

TEST_F(AddE2E, AbandonStoresNothing) {
  StartEditor(kAnsiUser);
  door_->Send("Never stored\r");
  Command('A');
  Answer("Abort news? [No]: ", "N");
  Expect("No" + CRLF + "Continue..." + CRLF);
  Command('A');
  Answer("Abort news? [No]: ", "Y");
  Expect("Yes" + CRLF + "Aborted.");
  Answer("Post another news item? [No]: ", "\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.DAT").find("Never stored"), std::string::npos);
}

TEST_F(AddE2E, HelpRulerAndClear) {
  StartEditor(kAnsiUser);
  door_->Send("gone\r");
  // Help with the colour chart, then the prompt again; Enter leaves it.
  Command('?');
  Expect("(" + Sgr("1;36;40") + "A" + Sgr("0;36;40") + ")bort News");
  Expect("Colour Reference Chart:" + CRLF);
  Expect(Sgr("44") + "[17]" + Sgr("40"));
  Answer("Command (?=Help): ", "\r");
  Command('+');
  Expect("\n\r" + Sgr("1;36;40") + "[" + Sgr("1;34;40") + "----" + Sgr("1;36;40") + "+");
  Command('@');
  Answer("Clear news and start over? [No]: ", "Y");
  Expect("Yes" + CRLF + "Cleared, start over..." + CRLF + CRLF);
  door_->Send("kept\r");
  // Q and Esc leave the prompt as Enter does.
  Command('Q');
  Command('\x1b');
  if (VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    int chart = s.FindRow("00-15  Foreground");
    ASSERT_GE(chart, 0) << s.Text();
    // Each entry of the chart shows in the colour it names.
    int col = s.FindCol(chart, "12");
    EXPECT_EQ(s.At(chart, col).Fg, 12);
    int ruler = s.FindRow("[----+----1");
    ASSERT_GE(ruler, 0) << s.Text();
    EXPECT_EQ(s.Row(ruler).size(), 79u);
  }
  SaveAndEnd();
  EXPECT_EQ(TextOf(Records().back()), "kept\r\n");
}

TEST_F(AddE2E, ModifyRefusesTheSettingsFixedOnTheCommandLine) {
  // The title and ACS are fixed here, the rest was asked.
  Start(kAnsiUser, {"/T\"Fixed", "title\"", "/S:s5"});
  Answer("(1-255, 0 for manual): ", "0\r");
  Answer("(1-255, 0 for no pause): ", "\r");
  Answer("abortable? [Yes]: ", "\r");
  Answer("every logon? [No]: ", "\r");
  Answer(" lines." + CRLF, "text\r");
  Command('M');
  Expect("1. Title       : \"" + Sgr("1;33;40") + "Fixed title" + Sgr("0;36;40") + "\"" + Spaces(22));
  Expect("Deletion Days : " + Sgr("1;31;40") + "Manual" + CRLF);
  Expect("Reading Pause : " + Sgr("1;34;40") + "None" + CRLF + CRLF);
  Answer("Modify setting (Q=Quit)?: " + Sgr("1;36;40"), "1");
  Expect("1" + CRLF + CRLF + Sgr("1;31;40") + "Sorry, this function/command is not available at this time." + CRLF);
  Answer("Modify setting (Q=Quit)?: ", "2");
  Expect("Sorry, this function/command is not available at this time.");
  Answer("Modify setting (Q=Quit)?: ", "5");
  Answer("(1-255, 0 for manual): ", "9\r");
  Expect("Deletion Days : " + Sgr("1;31;40") + "9" + CRLF);
  Answer("Modify setting (Q=Quit)?: ", "3");
  Answer("abortable? [Yes]: ", "N");
  Expect("Abortable   : " + Sgr("1;36;40") + "No ");
  Answer("Modify setting (Q=Quit)?: ", "q");
  Expect("Q" + CRLF + CRLF + Sgr("1;37;40") + "Continue..." + CRLF);
  SaveAndEnd();
  const NewsIndexRecord r = Records().back();
  EXPECT_EQ(r.Title(), "Fixed title");
  EXPECT_EQ(r.ReadAcs(), "s5");
  EXPECT_EQ(r.DeletionDays(), 9);
  EXPECT_FALSE(r.Abortable());
  EXPECT_TRUE(CheckSeal(r));
}

TEST_F(AddE2E, TextImportForTheSysopUpToFiveLinesBeforeTheEnd) {
  std::string file;
  for (int i = 1; i <= 300; ++i) file += "imported " + std::to_string(i) + "\r\n";
  bbs_.WriteProgramFile("IMPORT.TXT", file);
  StartEditor(kSysopUser);
  // The question offers KORVEL.TXT, which is not there.
  Command('T');
  Answer("Enter file (text) to import : " + Sgr("44") + Sgr("1;36;44") + Spaces(40) + Backspaces(40) + "KORVEL.TXT",
         "\r");
  Expect(Sgr("40") + "\n\r" + Sgr("1;37;40") + "File not found." + CRLF + CRLF);
  Command('T');
  Answer("KORVEL.TXT", "\x18\r");
  Expect("Aborted." + Sgr("40") + CRLF + CRLF);
  Command('T');
  Answer("KORVEL.TXT", "\x18import.txt\r");
  // The lines show as they come in, a page at a time.
  ExpectPaging(*door_, "imported 194" + CRLF);
  Expect("Files can only be imported to line 195." + CRLF + CRLF);
  EXPECT_EQ(door_->Bytes().find("imported 195"), std::string::npos);
  // Five lines more fill the text; the last line of the table stays free.
  for (int i = 195; i <= 199; ++i) door_->Send("typed " + std::to_string(i) + "\r");
  Answer("No more lines available; /S saves." + CRLF, "extra\r");
  Expect("No more lines available; /S saves." + CRLF);
  SaveAndEnd();
  std::string expected = file.substr(0, file.find("imported 195"));
  for (int i = 195; i <= 199; ++i) expected += "typed " + std::to_string(i) + "\r\n";
  EXPECT_EQ(TextOf(Records().back()), expected);
}

// A Linux path at the import question: "/" separates, and the file is
// found in any case.
TEST_F(AddE2E, TextImportTakesALinuxPath) {
  std::filesystem::create_directories(bbs_.ProgramDir() + "Imports");
  WriteFileBytes(bbs_.ProgramDir() + "Imports/Notes.txt", "from a Linux path\r\n");
  StartEditor(kSysopUser);
  Command('T');
  Answer("KORVEL.TXT", "\x18imports/NOTES.txt\r");
  Expect("from a Linux path" + CRLF);
  SaveAndEnd();
  EXPECT_EQ(TextOf(Records().back()), "from a Linux path\r\n");
}

// A file written on Linux in UTF-8 comes in as CP437, the log telling how
// many characters had no PC form; a CP437 file comes in byte for byte.
TEST_F(AddE2E, TextImportTakesUtf8AsThePcCharacterSet) {
  bbs_.WriteProgramFile("UTF8.TXT", "Caf\u00e9 \u2014 10 \u20ac\r\n\u201cFresh\u201d \u4e2d\r\n");
  bbs_.WriteProgramFile("PC.TXT", "Caf\x82 \xC9\xCD\xBB\r\n");
  StartEditor(kSysopUser);
  Command('T');
  Answer("KORVEL.TXT", "\x18utf8.txt\r");
  Expect("Caf\x82 - 10 EUR" + CRLF);
  Command('T');
  Answer("KORVEL.TXT", "\x18pc.txt\r");
  Expect("Caf\x82 \xC9\xCD\xBB" + CRLF);
  SaveAndEnd();
  EXPECT_EQ(TextOf(Records().back()), "Caf\x82 - 10 EUR\r\n\"Fresh\" ?\r\nCaf\x82 \xC9\xCD\xBB\r\n");
  const std::string log = bbs_.Log();
  EXPECT_NE(log.find("Converted \"utf8.txt\" from UTF-8: 5 characters replaced."), std::string::npos) << log;
  EXPECT_EQ(log.find("\"pc.txt\" from UTF-8"), std::string::npos) << log;
}

TEST_F(AddE2E, TextImportIsOnlyForTheSysop) {
  bbs_.WriteProgramFile("IMPORT.TXT", "secret\r\n");
  StartEditor(kAnsiUser);
  Command('T');
  door_->Send("visible\r");
  SaveAndEnd();
  EXPECT_EQ(door_->Bytes().find("Enter file"), std::string::npos);
  EXPECT_EQ(TextOf(Records().back()), "visible\r\n");
}

TEST_F(AddE2E, AnInactivityTimeOutInsideTheEditorStoresNothing) {
  const std::string indexBefore = bbs_.ReadProgramFile("KORVEL.IDX");
  const std::string dataBefore = bbs_.ReadProgramFile("KORVEL.DAT");
  bbs_.SetEnv("KORVEL_INACTIVITY", "3");
  StartEditor(kSysopUser);
  // Nobody types in the editor: the door says why it ends.
  ASSERT_TRUE(door_->WaitFor("* Keyboard inactivity timeout!" + CRLF, 3 * kWaitMs))
      << Visible(door_->Since(door_->Mark()));
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.IDX"), indexBefore);
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.DAT"), dataBefore);
}

TEST_F(AddE2E, TwoSysopsSavingAtOnceAndAPostKeepEveryItemWhole) {
  // Long texts, so that the appends take long enough to meet.
  auto text = [](const std::string& tag) {
    std::string t;
    for (int i = 0; i < 150; ++i) t += tag + " line " + std::to_string(i) + " " + std::string(60, tag[0]) + "\r\n";
    return t;
  };
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (const std::string tag : {"first", "second"}) {
    doors.push_back(std::make_unique<DoorProcess>(
        bbs_, std::vector<std::string>{"ADD", std::to_string(kSysopUser), "1", "2400", "/T\"" + tag + "\"", "/S:s0",
                                       "/D:0", "/P:0", "/AY", "/EN"}));
    DoorProcess& d = *doors.back();
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_TRUE(d.WaitFor("Press any key"));
    d.Send(" ");
    ASSERT_TRUE(d.WaitFor(" lines." + CRLF));
    // Typed as one text that the import reads back line by line.
    bbs_.WriteProgramFile(tag + ".TXT", text(tag));
    d.Send("/T");
    ASSERT_TRUE(d.WaitFor("KORVEL.TXT"));
    d.Send("\x18" + tag + ".txt\r");
    ExpectPaging(d, tag + " line 149");
    d.Send("/S");
    ASSERT_TRUE(d.WaitFor("Save news? [No]: "));
  }
  // Both say yes at the same moment, while a POST appends as well.
  for (auto& d : doors) d->Send("Y");
  RunResult post = bbs_.Post(text("posted"), {"/T\"posted\""});
  EXPECT_EQ(post.ExitCode, 0) << post.Out << post.Err;
  for (auto& d : doors) {
    ASSERT_TRUE(d->WaitFor("Post another news item? [No]: "));
    d->Send("\r");
    EXPECT_EQ(d->WaitExit(), 0);
  }
  std::vector<NewsIndexRecord> records = Records();
  ASSERT_EQ(records.size(), 4u);
  std::vector<std::string> titles;
  for (size_t i = 1; i < records.size(); ++i) {
    const NewsIndexRecord& r = records[i];
    EXPECT_TRUE(CheckSeal(r)) << r.Title();
    titles.push_back(r.Title());
    EXPECT_EQ(TextOf(r), text(r.Title())) << r.Title();
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"first", "posted", "second"}));
  // The texts lie one after the other, and nothing else is in the file.
  std::sort(records.begin(), records.end(),
            [](const NewsIndexRecord& a, const NewsIndexRecord& b) { return a.TextOffset() < b.TextOffset(); });
  int64_t end = 0;
  for (const NewsIndexRecord& r : records) {
    EXPECT_EQ(r.TextOffset(), end) << r.Title();
    end = r.TextOffset() + r.TextLength();
  }
  EXPECT_EQ(static_cast<int64_t>(bbs_.ReadProgramFile("KORVEL.DAT").size()), end);
}

TEST_F(AddE2E, AtTheLocalConsole) {
  if (!TmuxConsole::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxConsole console(bbs_, QuietAddAtTheConsole());
  ASSERT_NO_FATAL_FAILURE(OpenEditorAtTheConsole(console));
  // The console's Backspace key takes back a character as the caller's does.
  console.Type("Locax");
  console.Key("BSpace");
  console.Type("l line");
  console.Key("Enter");
  SaveAndEndAtTheConsole(console);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(TextOf(Records().back()), "Local line\r\n");
}

}  // namespace
}  // namespace korvel::testing
