// EDIT as the SysOp meets it: the list of every record, an item opened in
// the SysOp's view, its settings menu, its text in the line editor, its
// extraction to a file, moves in the index; and all of it beside other
// nodes that pack and post meanwhile.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_items.h"
#include "e2e/e2e_script.h"
#include "store/news_record.h"
#include "store/seal.h"
#include "support/door_process.h"
#include "support/door_script.h"
#include "support/tmux_console.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kField = Sgr("44") + Sgr("1;36;44");
const std::string kChanged = "This item was changed on another node; nothing was saved.";

std::string PadTo(const std::string& text, size_t width) {
  return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

std::string NumberedLines(const std::string& prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += prefix + " " + std::to_string(i) + "\r\n";
  return text;
}

class EditE2E : public DoorScript {
 protected:
  void SetUp() override { bbs_.PrimeStore(); }

  void Post(const std::string& title, const std::string& text, std::vector<std::string> options = {},
            const std::string& when = kToday) {
    PostItem(bbs_, title, text, std::move(options), when);
  }

  // EDIT for the SysOp, past the title screen, up to the list's prompt.
  void Start(std::vector<std::string> options = {}, LineKind line = LineKind::kSocket) {
    std::vector<std::string> args{"EDIT", std::to_string(kSysopUser), "1", "2400"};
    args.insert(args.end(), options.begin(), options.end());
    StartDoor(args, line);
    Answer("Press any key", " ");
    ExpectPrompt();
  }

  static std::string Prompt(int32_t records) {
    return "Editing Mode (#0-" + std::to_string(records - 1) + ",Q=Quit,P=Position): " + kField + "   \b\b\b";
  }
  void ExpectPrompt() { Expect(Prompt(static_cast<int32_t>(Records().size()))); }

  // Waits for the text while answering the pause prompts on the way (the
  // pages of a long item, the pause after it).
  void PassPauses(const std::string& text) { ExpectPassingPausesOn(*door_, text, "\r"); }

  // Opens item n from the list: its view, the pause after it, the menu.
  void Open(int32_t n) {
    door_->Send(std::to_string(n) + "\r");
    PassPauses("Modify setting (Q=Quit)?: " + Sgr("1;36;40"));
  }
  void Menu(char key) {
    door_->Send(std::string(1, key));
    Expect(std::string(1, key) + CRLF);
  }
  // Q: the record written back, then the list again.
  void Quit() {
    door_->Send("Q");
    ExpectPrompt();
  }
  void End() {
    door_->Send("Q\r");
    EXPECT_EQ(door_->WaitExit(), 0);
  }

  std::vector<NewsIndexRecord> Records() const { return IndexRecords(bbs_); }
  std::string Titles() const {
    std::string titles;
    for (const NewsIndexRecord& r : Records()) titles += (titles.empty() ? "" : ", ") + r.Title();
    return titles;
  }
  // The first character of every title, the installation item's a Q.
  std::string Order() const {
    std::string order;
    for (const NewsIndexRecord& r : Records()) order += (order.empty() ? "" : " ") + r.Title().substr(0, 1);
    return order;
  }
  std::string TextOf(const NewsIndexRecord& r) const { return ItemText(bbs_, r); }
  // Every record sealed, and its text the one posted under its title.
  void ExpectWholeItems(const std::vector<std::pair<std::string, std::string>>& texts) const {
    for (const NewsIndexRecord& r : Records()) {
      EXPECT_TRUE(CheckSeal(r)) << r.Title();
      for (const auto& [title, text] : texts) {
        if (r.Title() == title) {
          EXPECT_EQ(TextOf(r), text) << title;
        }
      }
    }
  }

  // What another node does meanwhile.
  void Pack() {
    RunResult r = bbs_.Run({"PACK"});
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  }
};

TEST_F(EditE2E, TheListHasEveryRecordAndThePromptTheHighestNumber) {
  Post("Harbor news", "Harbor text\r\n", {"/F\"Ann", "Reed\""});
  Post("Gone soon", "Gone text\r\n", {}, kBeforeLastCall);
  // The second item is marked deleted (a mark outside the seal).
  std::string idx = bbs_.ReadProgramFile("KORVEL.IDX");
  idx[2 * NewsIndexRecord::kSize + 169] = 1;
  bbs_.WriteProgramFile("KORVEL.IDX", idx);
  Start();
  const std::string header = Sgr("1;37;40") + "## Title" + Spaces(25) + " From" + Spaces(26) + " Date     Time" + CRLF;
  EXPECT_NE(door_->Bytes().find(header), std::string::npos) << Visible(door_->Bytes());
  EXPECT_NE(door_->Bytes().find(Sgr("1;34;40") + "-- " + std::string(30, '-') + " " + std::string(30, '-') + " " +
                                std::string(8, '-') + " -----" + CRLF),
            std::string::npos);
  // The new item has the red star; the deleted one is listed too.
  EXPECT_NE(door_->Bytes().find(Sgr("1;36;40") + "1  " + Sgr("1;33;40") + PadTo("Harbor news", 30) + " " +
                                Sgr("1;36;40") + PadTo("Ann Reed", 30) + Sgr("1;31;40") + "*" + Sgr("1;32;40") +
                                "11/06/93 " + Sgr("0;32;40") + "10:00" + CRLF),
            std::string::npos)
      << Visible(door_->Bytes());
  if (VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    EXPECT_GE(s.FindRow("2  Gone soon"), 0) << s.Text();
    EXPECT_GE(s.FindRow("0  Quelnor NEWS Door Installation"), 0) << s.Text();
  }
  // Enter alone and numbers past the end draw the list again.
  for (const char* keys : {"\r", "3\r", "99\r"}) {
    door_->Send(keys);
    Expect(header);
    ExpectPrompt();
  }
  End();
  EXPECT_EQ(bbs_.Log().find("Edited news item"), std::string::npos);

  // With an empty index the highest number is -1 and no number is taken.
  bbs_.WriteProgramFile("KORVEL.IDX", "");
  Start();
  door_->Send("0\r");
  Expect(Prompt(0));
  End();
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.IDX"), "");
}

TEST_F(EditE2E, TheListHeaderFileReplacesTheBuiltInHeader) {
  bbs_.WriteTextFile("KORVEL-L.ASC", "Our own list header\r\n");
  Start();
  EXPECT_NE(door_->Bytes().find("Our own list header" + CRLF), std::string::npos);
  EXPECT_EQ(door_->Bytes().find("## Title"), std::string::npos);
  EXPECT_NE(door_->Bytes().find("Quelnor NEWS Door Installation"), std::string::npos);
  End();
}

TEST_F(EditE2E, HeaderFilesOfTheUOptionGoOnWithoutAWait) {
  bbs_.WriteTextFile("KORVEL.ASC", "The SysOp's intro\r\n");
  Start({"/U"});
  // The list came without a pause after the file: only the title screen's.
  const std::string& got = door_->Bytes();
  const size_t intro = got.find("The SysOp's intro" + CRLF);
  ASSERT_NE(intro, std::string::npos) << Visible(got);
  EXPECT_EQ(got.find("Press any key", intro), std::string::npos);
  End();
}

TEST_F(EditE2E, EverySettingChangedAndWrittenBackSealedAtQ) {
  const std::string text = "Hello %NAME%\r\n;VERIFY HANGUP\r\nEnd of text\r\n";
  Post("Harbor news", text, {"/F\"Old", "Author\"", "/S:s20", "/D:7", "/P:5", "/A"});
  const NewsIndexRecord before = Records()[1];
  Start();
  door_->Send("1\r");
  // The SysOp's view: names and commands as they are stored, the pause
  // named instead of kept, then the host's pause prompt.
  Expect("Hello %NAME%" + CRLF);
  Expect(";VERIFY HANGUP" + CRLF);
  Expect(Sgr("1;31;40") + "** " + Sgr("1;33;40") + "(temp. disabled) Reading Pause... " + Sgr("1;36;40") + "5  " +
         CRLF + CRLF);
  Answer("Press any key", " ");
  Expect("Modify setting (Q=Quit)?: ");
  if (VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    const int row = s.FindRow("1. Title       : ");
    ASSERT_GE(row, 0) << s.Text();
    const char* const menu[] = {
        "1. Title       : \"Harbor news\"                      5. Abortable     : Yes",
        "2. Author      : Old Author                         6. Read Once     : Yes",
        "3. ACS to read : s20                                7. Deletion Days : 7",
        "4. Date/Time   : 11/06/93 at 10:00                  8. Reading Pause : 5 sec",
        "D. Deleted     : No",
        "",
        "E. Edit news",
        "V. View news",
        "X. Extract news to file",
        "",
        "Modify setting (Q=Quit)?:",
    };
    for (int i = 0; i < 11; ++i) EXPECT_EQ(s.Row(row + i), menu[i]) << s.Text();
    EXPECT_EQ(s.At(row, 18).Fg, 14);      // the title
    EXPECT_EQ(s.At(row, 71).Fg, 11);      // Yes
    EXPECT_EQ(s.At(row + 2, 71).Fg, 12);  // the days
    EXPECT_EQ(s.At(row + 3, 71).Fg, 9);   // the pause
  }
  // Keys other than the menu's do nothing; lower case works.
  door_->Send("z1");
  Expect("1" + CRLF + CRLF);
  Answer("Title of news bulletin: " + kField + Spaces(30) + Backspaces(30) + "Harbor news", "\x18New title\r");
  Menu('2');
  Answer("Author of news bulletin: ", "\x18New author\r");
  Menu('3');
  Answer("ACS to read news bulletin: ", "\x18s50\r");
  Menu('4');
  Answer("Posting date MM/DD/YY: ", "123193\r");
  Answer("Posting time HH:MM: ", "2359\r");
  for (char key : {'5', '6'}) Menu(key);
  Menu('7');
  Answer("(1-255, 0 for manual): ", "14\r");
  Menu('8');
  Answer("(1-255, 0 for no pause): ", "9\r");
  door_->Send("d");
  Expect("D" + CRLF);
  Expect("4. Date/Time   : " + Sgr("1;36;40") + PadTo("12/31/93 at 23:59", 30));
  Expect("D. Deleted     : " + Sgr("1;36;40") + "Yes" + CRLF);
  // V shows the item again as it stands now.
  Menu('V');
  Expect("=> Toggled for ");
  Expect("(temp. disabled) Reading Pause... " + Sgr("1;36;40") + "9  ");
  Answer("Press any key", " ");
  Expect("Modify setting (Q=Quit)?: ");
  Quit();
  End();

  const std::vector<NewsIndexRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  const NewsIndexRecord& r = records[1];
  EXPECT_TRUE(CheckSeal(r));
  EXPECT_EQ(r.Title(), "New title");
  EXPECT_EQ(r.Author(), "New author");
  EXPECT_EQ(r.ReadAcs(), "s50");
  EXPECT_EQ(r.PostDate(), "12/31/93");
  EXPECT_EQ(r.PostTime(), "23:59");
  EXPECT_FALSE(r.Abortable());
  EXPECT_FALSE(r.ReadOnce());
  EXPECT_EQ(r.DeletionDays(), 14);
  EXPECT_EQ(r.ReadingPause(), 9);
  EXPECT_TRUE(r.Deleted());
  EXPECT_EQ(r.TextOffset(), before.TextOffset());
  EXPECT_EQ(r.TextLength(), before.TextLength());
  EXPECT_TRUE(std::all_of(r.bytes.begin() + 120, r.bytes.begin() + 169, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(TextOf(r), text);
  EXPECT_EQ(records[0].bytes, Records()[0].bytes);
  EXPECT_NE(bbs_.Log().find("Edited news item \"Harbor news\"."), std::string::npos) << bbs_.Log();
}

TEST_F(EditE2E, SpaceAbortsTheViewOfAnItemThatIsNotAbortable) {
  Post("Unstoppable", NumberedLines("line", 60));  // not abortable
  Start();
  door_->Send("1\r");
  // Enter goes on from the page's pause; the blank typed behind it aborts.
  Answer("Press any key", "\r ");
  Expect(Sgr("1;31;40") + "Editmode -> Aborted." + CRLF);
  Answer("Press any key", " ");
  Expect("Modify setting (Q=Quit)?: ");
  EXPECT_EQ(door_->Bytes().find("line 60"), std::string::npos);
  Quit();
  End();
}

TEST_F(EditE2E, DTwiceLeavesTheMarkButTheRecordIsWrittenAtQ) {
  Post("Harbor news", "Harbor text\r\n");
  const std::string before = bbs_.ReadProgramFile("KORVEL.IDX");
  struct stat was {};
  ASSERT_EQ(::stat((bbs_.ProgramDir() + "KORVEL.IDX").c_str(), &was), 0);
  Start();
  Open(1);
  Menu('D');
  Expect("D. Deleted     : " + Sgr("1;36;40") + "Yes");
  Menu('D');
  Expect("D. Deleted     : " + Sgr("1;36;40") + "No");
  Quit();
  End();
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.IDX"), before);
  struct stat now {};
  ASSERT_EQ(::stat((bbs_.ProgramDir() + "KORVEL.IDX").c_str(), &now), 0);
  EXPECT_TRUE(now.st_mtim.tv_sec != was.st_mtim.tv_sec || now.st_mtim.tv_nsec != was.st_mtim.tv_nsec)
      << "written again";
}

TEST_F(EditE2E, ANewTextForADeletedItemClearsTheMarkAndReadShowsIt) {
  Post("Harbor news", "First line\r\nSecond line\r\n", {"/E"});
  Start();
  Open(1);
  Menu('D');
  Quit();
  ASSERT_TRUE(Records()[1].Deleted());
  Open(1);
  Menu('E');
  Expect(Sgr("1;37;40") + "Preparing lines..." + Erase(20));
  Expect("\n\r" + Sgr("0;36;40") + "You will use the editor to edit the news.  For a quick " + Sgr("1;36;40") +
         "LIST" + Sgr("0;36;40") + " of all commands," + CRLF);
  Expect("You have " + Sgr("1;33;40") + "200" + Sgr("0;36;40") + " lines." + CRLF + CRLF);
  Answer("Continue? [No]: " + Sgr("1;36;40"), "y");
  Expect("Yes" + CRLF + CRLF);
  Expect("Second line" + CRLF);
  Expect("Continue... " + CRLF);
  // Typing goes on after the last line of the text.
  door_->Send("Third line\r/");
  Answer("Command (?=Help): ", "L");
  Answer("List with line numbers? [No]: ", "Y");
  Expect("** Total lines: " + Sgr("1;33;40") + "3");
  door_->Send("/");
  Answer("Command (?=Help): ", "S");
  Answer("Save news? [No]: ", "Y");
  Expect("Saving..." + CRLF);
  Expect("Modify setting (Q=Quit)?: ");
  // The text is saved at once, the mark is gone, and Q writes the record
  // again over the saved one.
  NewsIndexRecord saved = Records()[1];
  EXPECT_FALSE(saved.Deleted());
  EXPECT_TRUE(CheckSeal(saved));
  EXPECT_EQ(TextOf(saved), "First line\r\nSecond line\r\nThird line\r\n");
  Quit();
  End();
  const NewsIndexRecord r = Records()[1];
  EXPECT_EQ(r.bytes, saved.bytes);
  EXPECT_EQ(r.PostDate(), "11/06/93");
  EXPECT_NE(bbs_.Log().find("Saved news bulletin \"Harbor news\"."), std::string::npos) << bbs_.Log();

  StartDoor({"READ", std::to_string(kAnsiUser), "1", "2400"});
  Answer("Press any key", " ");
  Expect("Third line" + CRLF);
  Answer("(R)eread <CR>Next", "\r");
  EXPECT_EQ(door_->WaitExit(), 0);
}

TEST_F(EditE2E, A198LineTextCanBeEditedOneOf199CannotBe) {
  Post("Long", NumberedLines("line", 198));
  Post("Too long", NumberedLines("line", 199));
  Start();
  Open(2);
  Menu('E');
  Expect("Preparing lines..." + Erase(20) + "News file is too long to edit." + CRLF);
  Expect("Modify setting (Q=Quit)?: ");
  Quit();
  Open(1);
  Menu('E');
  Answer("Continue? [No]: ", "\r");
  Expect("No" + CRLF + CRLF);
  Menu('E');
  Answer("Continue? [No]: ", "Y");
  PassPauses("Continue... " + CRLF);
  door_->Send("last\r");
  // Line 199 is the last one the text can hold.
  Expect("No more lines available; /S saves.");
  door_->Send("/S");
  Answer("Save news? [No]: ", "Y");
  Expect("Modify setting (Q=Quit)?: ");
  Quit();
  End();
  EXPECT_EQ(TextOf(Records()[1]), NumberedLines("line", 198) + "last\r\n");
}

TEST_F(EditE2E, ExtractCreatesAppendsAndOverwritesTheFile) {
  Post("Harbor news", "|14Yellow|03 line\r\n;PAUSE\r\nLast\r\n", {"/F\"Ann", "Reed\"", "/S:s20", "/D:7", "/P:5", "/A"});
  Start();
  Open(1);
  auto extract = [&](const std::string& name, const std::string& afterContinue) {
    Menu('X');
    Expect(CRLF + Sgr("1;34;40") + "Enter path & filename to extract to:\r\n:" + kField + Spaces(75) +
           Backspaces(75) + "KORVEL.TXT");
    door_->Send(name.empty() ? "\r" : "\x18" + name + "\r");
    Answer(Sgr("40") + CRLF + CRLF + "Continue with this extraction? [No]: " + Sgr("1;36;40"), afterContinue);
  };
  const std::string dashes = std::string(78, '-') + "\r\n";
  const std::string header = " Title : " + PadTo("Harbor news", 30) + "   ACS : " + PadTo("s20", 30) + "\r\n" +
                             " From  : " + PadTo("Ann Reed", 30) + "    St : Abortable  ReadOnce  Pause:5\r\n" +
                             " Date  : " + PadTo("11/06/93  10:00", 30) + "         Delete after 7 days\r\n\r\n";
  const std::string text = "|14Yellow|03 line\r\n;PAUSE\r\nLast\r\n";
  extract("", "Y");
  Expect("Yes" + CRLF + CRLF);
  Answer("Include header information? [No]: " + Sgr("1;36;40"), "Y");
  Expect("Yes" + CRLF);
  Expect("Modify setting (Q=Quit)?: ");
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.TXT"), dashes + header + text);
  // Again into the same file: Enter at the append question appends.
  extract("", "Y");
  Answer(Sgr("1;31;40") + "File already exists; Append to this file? [Yes]: " + Sgr("1;36;40"), "\r");
  Expect("Yes" + CRLF);
  Answer("Include header information? [No]: ", "\r");
  Expect("No" + CRLF);
  Expect("Modify setting (Q=Quit)?: ");
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.TXT"), dashes + header + text + dashes + text);
  // Overwritten once confirmed; refusing both leaves it.
  extract("korvel.txt", "Y");
  Answer("Append to this file? [Yes]: ", "N");
  Answer("No" + CRLF + Sgr("1;31;40") + "Are you sure you wish to overwrite this file? [No]: " + Sgr("1;36;40"), "Y");
  Answer("Include header information? [No]: ", "N");
  Expect("Modify setting (Q=Quit)?: ");
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.TXT"), dashes + text);
  extract("", "Y");
  Answer("Append to this file? [Yes]: ", "n");
  Answer("overwrite this file? [No]: ", "\r");
  Expect("No" + CRLF + Sgr("1;37;40") + "Export aborted." + CRLF);
  extract("", "N");
  Expect("No" + CRLF);
  Expect("Modify setting (Q=Quit)?: ");
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.TXT"), dashes + text);
  // Another place by its DOS path.
  fs::create_directories(bbs_.Root() + "/OUT");
  extract("C:\\OUT\\ITEM.TXT", "Y");
  Answer("Include header information? [No]: ", "N");
  Expect("Modify setting (Q=Quit)?: ");
  EXPECT_EQ(ReadFileBytes(bbs_.Root() + "/OUT/ITEM.TXT"), dashes + text);
  Quit();
  End();
}

// A Linux path at X: "/" separates, the file is made under the name as
// typed, and one that is there is found in any case (and appended to).
TEST_F(EditE2E, ExtractTakesALinuxPathAndKeepsTheCaseOfTheName) {
  Post("Harbor news", "Harbor text\r\n");
  fs::create_directories(bbs_.Root() + "/Out");
  Start();
  Open(1);
  struct Case {
    std::string typed;
    bool exists;  // the append question comes
  } const cases[] = {
      {bbs_.Root() + "/Out/Extract1.txt", false},
      {bbs_.Root() + "/out/EXTRACT1.TXT", true},  // the same file
      {"../Out/lower.txt", false},               // relative to the door's directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Menu('X');
    Answer("KORVEL.TXT", "\x18" + c.typed + "\r");
    Expect(c.typed);  // echoed as typed
    Answer("Continue with this extraction? [No]: ", "Y");
    if (c.exists) Answer("Append to this file? [Yes]: ", "\r");
    Answer("Include header information? [No]: ", "N");
    Expect("Modify setting (Q=Quit)?: ");
  }
  Quit();
  End();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(bbs_.Root() + "/Out")) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Extract1.txt", "lower.txt"}));
  const std::string item = std::string(78, '-') + "\r\nHarbor text\r\n";
  EXPECT_EQ(ReadFileBytes(bbs_.Root() + "/Out/Extract1.txt"), item + item);
  EXPECT_EQ(ReadFileBytes(bbs_.Root() + "/Out/lower.txt"), item);
}

TEST_F(EditE2E, ExtractRefusesDirectoriesDevicesAndTheNewsFiles) {
  Post("Harbor news", "Harbor text\r\n");
  fs::create_directories(bbs_.Root() + "/OUT");
  ASSERT_EQ(::mkfifo((bbs_.Root() + "/OUT/PIPE").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", bbs_.Root() + "/OUT/NULL");
  const std::string index = bbs_.ReadProgramFile("KORVEL.IDX"), data = bbs_.ReadProgramFile("KORVEL.DAT");
  const std::string config = bbs_.ReadProgramFile("KORVEL.CFG");
  Start();
  Open(1);
  for (const char* name : {"C:\\OUT", "C:\\OUT\\PIPE", "C:\\OUT\\NULL", "C:\\NOWHERE\\ITEM.TXT", "KORVEL.IDX",
                           "C:\\DOOR\\KORVEL.DAT", "korvel.cfg", "KORVEL.PDA", "*.TXT"}) {
    SCOPED_TRACE(name);
    Menu('X');
    Answer("KORVEL.TXT", "\x18" + std::string(name) + "\r");
    Answer("Continue with this extraction? [No]: ", "Y");
    // Nothing else is asked.
    Expect("Yes" + CRLF + CRLF + Sgr("1;37;40") + "Error opening file." + CRLF + CRLF + Sgr("0;36;40") +
           "1. Title");
  }
  Quit();
  End();
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.IDX").substr(0, index.size()), index.substr(0, index.size()));
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.DAT"), data);
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.CFG"), config);
  EXPECT_FALSE(fs::exists(bbs_.ProgramDir() + "KORVEL.PDA"));
  EXPECT_FALSE(fs::exists(bbs_.Root() + "/NOWHERE"));
}

TEST_F(EditE2E, AMovePutsTheItemInFrontOfTheOneAtTheNewPosition) {
  for (const char* title : {"1", "2", "3", "4", "5", "6"}) Post(title, std::string("text ") + title + "\r\n");
  const std::vector<NewsIndexRecord> original = Records();
  Start();
  struct Case {
    const char* from;
    const char* to;  // nullptr: the first answer ends the dialog
    const char* order;
  } cases[] = {
      {"5", "2", "Q 1 5 2 3 4 6"},  // 5 to 2: 0 1 5 2 3 4
      {"2", "6", "Q 1 2 3 4 5 6"},  // in front of the last: as far as it goes
      {"2", "5", "Q 1 3 4 2 5 6"},  // 2 to 5: 0 1 3 4 2 5
      {"2", "3", "Q 1 3 4 2 5 6"},  // in front of the next one: no move
      {"4", "4", "Q 1 3 4 2 5 6"},
      {"6", "0", "6 Q 1 3 4 2 5"},
      {"9", nullptr, "6 Q 1 3 4 2 5"},  // past the end: nothing
      {"", nullptr, "6 Q 1 3 4 2 5"},   // Enter backs out
      {"0", "7", "6 Q 1 3 4 2 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + (c.to ? c.to : "-"));
    door_->Send("P\r");
    Answer(CRLF + Sgr("1;34;40") + "Position news item (#0-6): " + Sgr("1;36;40"), std::string(c.from) + "\r");
    if (c.to) Answer("New position of news item (#0-6): " + Sgr("1;36;40"), std::string(c.to) + "\r");
    ExpectPrompt();
    EXPECT_EQ(Order(), c.order);
  }
  End();
  // Every record copied byte for byte: the same records, each still sealed.
  std::vector<NewsIndexRecord> now = Records();
  ASSERT_EQ(now.size(), original.size());
  for (const NewsIndexRecord& r : now) {
    EXPECT_TRUE(CheckSeal(r)) << r.Title();
    EXPECT_TRUE(std::any_of(original.begin(), original.end(),
                            [&](const NewsIndexRecord& o) { return o.bytes == r.bytes; }))
        << r.Title();
  }
}

TEST_F(EditE2E, ADamagedRecordEndsTheRun) {
  Post("Harbor news", "Harbor text\r\n");
  std::string idx = bbs_.ReadProgramFile("KORVEL.IDX");
  idx[NewsIndexRecord::kSize + 20] ^= 1;  // inside the title: the seal no longer matches
  bbs_.WriteProgramFile("KORVEL.IDX", idx);
  Start();
  door_->Send("1\r");
  Expect("* News data file is corrupt; please inform the SysOp.");
  EXPECT_EQ(door_->WaitExit(), 254);
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.IDX"), idx);
}

// Another node packs (dropping items before the opened one) and posts while
// the SysOp holds an item open: what EDIT would write is refused, and every
// item of every node stays whole and sealed.
class EditBesideANode : public EditE2E {
 protected:
  // The installation item and #1 are dropped by the pack (their deletion
  // periods have run out); #2 on are kept.
  void SetUp() override {
    EditE2E::SetUp();
    PostText("Expired", {"/D:1"}, kBeforeLastCall);
    for (const char* title : {"Second", "Third", "Fourth"}) PostText(title);
  }
  void PostText(const std::string& title, std::vector<std::string> options = {}, const std::string& when = kToday) {
    texts_.emplace_back(title, NumberedLines(title, 3));
    Post(title, texts_.back().second, options, when);
  }
  void PackAndPost() {
    Pack();
    PostText("Posted meanwhile");
    ASSERT_EQ(Titles(), "Second, Third, Fourth, Posted meanwhile");
    index_ = bbs_.ReadProgramFile("KORVEL.IDX");
    data_ = bbs_.ReadProgramFile("KORVEL.DAT");
  }
  // Told, then the list again from the index as it is now.
  void ExpectRefused() {
    Expect(Sgr("1;31;40") + kChanged + CRLF);
    Answer("Press any key", " ");
    Expect("Posted meanwhile");
    Expect(Prompt(4));
    End();
    EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.IDX"), index_);
    EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.DAT"), data_);
    ExpectWholeItems(texts_);
  }

  std::vector<std::pair<std::string, std::string>> texts_;
  std::string index_, data_;
};

TEST_F(EditBesideANode, QWritesNothingOverAnItemThePackMoved) {
  Start();
  Open(3);  // Third; Posted meanwhile stands there after the pack
  Menu('1');
  Answer("Title of news bulletin: ", "\x18" "Changed here\r");
  Expect("Modify setting (Q=Quit)?: ");
  PackAndPost();
  door_->Send("Q");
  ExpectRefused();
}

TEST_F(EditBesideANode, ANewTextIsNotSavedOverAnItemThePackMoved) {
  Start();
  Open(2);
  Menu('E');
  Answer("Continue? [No]: ", "Y");
  Answer("Continue... " + CRLF, "never stored\r/S");
  Expect("Save news? [No]: ");
  PackAndPost();
  door_->Send("Y");
  ExpectRefused();
  EXPECT_EQ(bbs_.Log().find("Saved news bulletin"), std::string::npos) << bbs_.Log();
}

TEST_F(EditBesideANode, AMoveIsRefusedWhenThePackMovedTheItems) {
  Start();
  door_->Send("P\r");
  Answer("Position news item (#0-4): ", "3\r");
  Expect("New position of news item (#0-4): ");
  PackAndPost();
  door_->Send("1\r");
  ExpectRefused();
}

TEST_F(EditBesideANode, AnItemOpenedBeforeThePackIsStillShownWhole) {
  // Its text is read from the files it was opened from, which the pack has
  // replaced since.
  Start();
  Open(4);
  PackAndPost();
  Menu('V');
  Expect("Fourth 1" + CRLF + "Fourth 2" + CRLF + "Fourth 3" + CRLF);
  PassPauses("Modify setting (Q=Quit)?: ");
  door_->Send("Q");
  ExpectRefused();
}

// The menu over each kind of line a host hands over, and a line dropped in
// the middle of it.
class EditOverLine : public EditE2E, public ::testing::WithParamInterface<LineKind> {};

TEST_P(EditOverLine, AMarkWrittenAndADroppedLineWritesNothing) {
  Post("Harbor news", "Harbor text\r\n");
  Start({}, GetParam());
  Open(1);
  Menu('D');
  Quit();
  EXPECT_TRUE(Records()[1].Deleted());
  EXPECT_TRUE(CheckSeal(Records()[1]));
  const std::string index = bbs_.ReadProgramFile("KORVEL.IDX");
  Open(1);
  Menu('1');
  Answer("Title of news bulletin: ", "\x18Never written\r");
  Expect("Modify setting (Q=Quit)?: ");
  door_->CloseCaller();
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_EQ(bbs_.ReadProgramFile("KORVEL.IDX"), index);
}

INSTANTIATE_TEST_SUITE_P(Lines, EditOverLine,
                         ::testing::Values(LineKind::kSocket, LineKind::kTelnet, LineKind::kSerial),
                         [](const ::testing::TestParamInfo<LineKind>& p) { return LineName(p.param); });

TEST_F(EditE2E, AtTheLocalConsole) {
  if (!TmuxConsole::Available()) GTEST_SKIP() << "tmux is not installed";
  Post("Harbor news", "Harbor text\r\n");
  TmuxConsole console(bbs_, {"EDIT", std::to_string(kSysopUser), "1", "0"});
  ASSERT_TRUE(console.Start());
  ASSERT_TRUE(console.WaitForScreen("Press any key")) << console.Capture();
  console.Type(" ");
  ASSERT_TRUE(console.WaitForScreen("Editing Mode (#0-1,Q=Quit,P=Position):")) << console.Capture();
  console.Type("1");
  console.Key("Enter");
  ASSERT_TRUE(console.WaitForScreen("Press any key")) << console.Capture();
  console.Type(" ");
  ASSERT_TRUE(console.WaitForScreen("Modify setting (Q=Quit)?:")) << console.Capture();
  console.Type("6");
  ASSERT_TRUE(console.WaitForScreen("Read Once     : No")) << console.Capture();
  console.Type("Q");
  ASSERT_TRUE(console.WaitForScreen("Editing Mode (#0-1,Q=Quit,P=Position):")) << console.Capture();
  console.Type("Q");
  console.Key("Enter");
  EXPECT_EQ(console.WaitExit(), 0) << console.Capture();
  EXPECT_FALSE(Records()[1].ReadOnce());
  EXPECT_TRUE(CheckSeal(Records()[1]));
}

}  // namespace
}  // namespace korvel::testing
