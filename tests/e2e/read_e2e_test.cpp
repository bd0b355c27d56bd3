// READ and LIBRARY as a caller meets them: items posted with the real
// `korvel POST` before the call, then the door on a socket pair.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_items.h"
#include "support/door_process.h"
#include "support/door_script.h"

namespace korvel::testing {
namespace {

const std::string kRule = std::string(24, '\xC4');

// The end prompt after an item whose text left cyan (3) in force.
std::string AnsiEndPrompt() {
  return Sgr("0;34;40") + "\xC4\xC4 " + Sgr("1;34;40") + "KORVEL v3.01 by Dravik" + Sgr("0;34;40") + " " + kRule +
         " " + Sgr("1;36;40") + "(R)eread <CR>Next [\xFE] " + Sgr("0;34;40") + "\xC4\xC4" + Backspaces(5);
}

std::string Lines(const std::string& prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%02d\r\n", prefix.c_str(), i);
    text += buf;
  }
  return text;
}

void SetFileDate(const std::string& path, int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = std::mktime(&tm);
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

class ReadE2E : public DoorScript {
 protected:
  void SetUp() override { bbs_.PrimeStore(); }

  void Post(const std::string& title, const std::string& text, std::vector<std::string> options = {},
            const std::string& when = kToday) {
    PostItem(bbs_, title, text, std::move(options), when);
  }

  void Start(const std::string& function, int user, std::vector<std::string> options = {}) {
    std::vector<std::string> args{function, std::to_string(user), "1", "2400"};
    args.insert(args.end(), options.begin(), options.end());
    StartDoor(args);
  }

  // The title screen's pause; `keys` answer it (and may type ahead).
  void PassTitle(const std::string& keys = " ") { Answer("Press any key", keys); }

  bool Received(const std::string& text) const { return door_->Bytes().find(text) != std::string::npos; }
};

TEST_F(ReadE2E, NoAvailableItemMeansNoTitleScreen) {
  Start("READ", kAnsiUser);
  Expect("\xFE " + Sgr("1;36;40") + "There are no unread news bulletins available." + CRLF);
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_FALSE(Received("Press any key"));
  EXPECT_NE(bbs_.Log().find("Read: 0"), std::string::npos) << bbs_.Log();
}

TEST_F(ReadE2E, ShowsNewAndReadAlwaysItemsTheCallerMayRead) {
  Post("Fresh news", "Body of fresh\r\n");
  Post("Stale news", "Body of stale\r\n", {}, kBeforeLastCall);
  Post("Always news", "Body of always\r\n", {"/E"}, kBeforeLastCall);
  Post("Sysop only", "Body of sysop\r\n", {"/S:s255"});
  Start("READ", kAnsiUser);
  PassTitle();
  // The reading tip comes once, before the first item.
  Expect("\xFE " + Sgr("1;36;40") + "Remember; SPACE will abort news display, ENTER will continue after pause." + CRLF +
         Spaces(12) + "A or R at the END prompt will reread the current bulletin." + CRLF);
  // Title bar: yellow on blue, the title centred in 79 columns.
  Expect(Sgr("44") + Spaces(34) + "Fresh news" + Spaces(35) + Sgr("40") + CRLF);
  Expect("November 6th, 1993  10:00" + Sgr("1;31;40") + " (New)" + CRLF);
  Expect("Body of fresh" + CRLF + CRLF + AnsiEndPrompt());
  if (VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    int bar = s.FindRow("Fresh news");
    ASSERT_GE(bar, 0) << s.Text();
    EXPECT_EQ(s.FindCol(bar, "Fresh news"), 34);
    EXPECT_EQ(s.At(bar, 34).Attr(), 0x1E);
    EXPECT_EQ(s.At(bar, 0).Attr(), 0x1E);
    int body = s.FindRow("Body of fresh");
    ASSERT_GT(body, bar);
    EXPECT_EQ(s.At(body, 0).Fg, 3);
    EXPECT_NE(s.Row(bar + 3).find("From: Mira Holt"), std::string::npos) << s.Text();
  }
  door_->Send("\r");
  Expect(Sgr("44") + Spaces(34) + "Always news" + Spaces(34) + Sgr("40") + CRLF);
  Expect("October 20th, 1993  12:00" + Sgr("1;31;40") + " (Old)" + CRLF);
  Expect("Body of always" + CRLF + CRLF + AnsiEndPrompt());
  door_->Send("\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  size_t tip = door_->Bytes().find("Remember; SPACE");
  EXPECT_EQ(door_->Bytes().find("Remember; SPACE", tip + 1), std::string::npos) << "tip shown more than once";
  for (const char* hidden : {"Body of stale", "Body of sysop", "Quelnor NEWS Door Installation"})
    EXPECT_FALSE(Received(hidden)) << hidden;
  std::string log = bbs_.Log();
  EXPECT_NE(log.find("Read news item \"Fresh news\"."), std::string::npos) << log;
  EXPECT_NE(log.find("Read news item \"Always news\"."), std::string::npos) << log;
  EXPECT_EQ(log.find("Read news item \"Stale news\""), std::string::npos) << log;
  EXPECT_NE(log.find("Read: 2"), std::string::npos) << log;
}

TEST_F(ReadE2E, RereadShowsTheItemAgainWithoutThePause) {
  Post("Paused news", "Body of paused\r\n", {"/P:2"});
  Start("READ", kAnsiUser);
  PassTitle();
  Expect("Body of paused" + CRLF + CRLF);
  // The countdown rewrites its three columns each second, then erases the
  // 23 characters of the prompt.
  Expect(Sgr("1;31;40") + "** " + Sgr("1;33;40") + "Reading Pause... " + Sgr("1;36;40") + "2  " + "\b\b\b1  " +
         "\b\b\b0  " + Erase(23));
  Expect(AnsiEndPrompt());
  door_->Send("r");
  Expect(CRLF);
  Expect("Body of paused" + CRLF + CRLF);
  size_t reread = door_->Mark();
  Expect(AnsiEndPrompt());
  EXPECT_EQ(door_->Since(reread).find("Reading Pause"), std::string::npos) << "the pause ran twice";
  door_->Send("\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  std::string log = bbs_.Log();
  size_t first = log.find("Read news item \"Paused news\".");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("Read news item \"Paused news\".", first + 1), std::string::npos) << "reread not logged";
  EXPECT_NE(log.find("Read: 1"), std::string::npos) << log;
}

TEST_F(ReadE2E, SpaceAbortsOnlyAbortableItemsAndLongTextsPause) {
  Post("Abortable", Lines("A-Line ", 40), {"/A"});
  Post("Steady", Lines("S-Line ", 40));
  Start("READ", kAnsiUser);
  // A second blank typed ahead reaches the display after the first line.
  PassTitle("  ");
  Expect("A-Line 01" + CRLF + Sgr("1;31;40") + "Aborted." + CRLF);
  Expect(AnsiEndPrompt());
  EXPECT_FALSE(Received("A-Line 02"));
  door_->Send("\r ");
  // Not abortable: the blank changes nothing. Header and empty lines count,
  // so the 25-line page is full after the 18th text line.
  Expect("S-Line 18" + CRLF + Sgr("1;34;40") + AnsiPausePrompt());
  door_->Drain(300);
  EXPECT_FALSE(Received("S-Line 19")) << "the page pause did not wait";
  door_->Send("x");
  Expect(Erase(kPausePromptLength) + Sgr("0;36;40") + "S-Line 19" + CRLF);
  Expect("S-Line 40" + CRLF + CRLF + AnsiEndPrompt());
  door_->Send("\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  size_t steady = door_->Bytes().find("S-Line 01");
  EXPECT_EQ(door_->Bytes().find("Aborted.", steady), std::string::npos);
}

TEST_F(ReadE2E, VerifyAgreedGoesOnAndRefusalHangsUp) {
  Post("Agree item", "Before agree\r\n;VERIFY\r\nAfter agree\r\n");
  Post("Hangup item", "Before hangup\r\n;verify HANGUP\r\nAfter hangup\r\n");
  const std::string question = Sgr("1;36;40") + "[Q]: " + Sgr("0;36;40") + Sgr("40") +
                               "Have you read and agreed to this news item? [No]: " + Sgr("1;36;40");
  // The question left light cyan in force, so "|11" only sends the background.
  const std::string sure = Sgr("40") + "[?]: " + Sgr("0;36;40") + Sgr("40") + "Are you sure you choose " +
                           Sgr("1;36;40") + "NOT" + Sgr("0;36;40") + " to agree? [No]: " + Sgr("1;36;40");
  Start("READ", kAnsiUser);
  PassTitle();
  // Colour 7 (from the text's cyan) and an empty line before the question.
  Expect("Before agree" + CRLF + Sgr("0;40") + CRLF + question);
  door_->Send("x");  // not an answer
  door_->Send("y");
  Expect("Yes" + CRLF + Sgr("0;36;40") + "After agree" + CRLF);
  Expect(AnsiEndPrompt());
  door_->Send("\r");
  Expect("Before hangup" + CRLF + Sgr("0;40") + CRLF + question);
  door_->Send("N");
  Expect("No" + CRLF + sure);
  // No to "are you sure": nothing echoed, the question again.
  door_->Send("N");
  Expect(Sgr("0;40") + CRLF + question);
  door_->Send("\r");  // Enter counts as no
  Expect("No" + CRLF + sure);
  door_->Send("Y");
  Expect("Yes" + CRLF + CRLF + Sgr("1;31;40") + Sgr("40") +
         "We are sorry to say that this is not for you... goodbye!" + CRLF);
  EXPECT_TRUE(door_->WaitEof()) << "the line was not dropped";
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_FALSE(Received("After hangup"));
  std::string log = bbs_.Log();
  EXPECT_NE(log.find("Agreed with content of news item \"Agree item\"."), std::string::npos) << log;
  EXPECT_NE(log.find("Disagreed with content of news item \"Hangup item\"."), std::string::npos) << log;
  EXPECT_NE(log.find("HANGUP function requested, dropped carrier."), std::string::npos) << log;
  EXPECT_EQ(log.find("Read: "), std::string::npos) << "the hang-up ends the door at once";
  EXPECT_NE(log.find("END."), std::string::npos) << log;
}

TEST_F(ReadE2E, KeywordRightGoesOnWrongHangsUp) {
  Post("Key right", ";KEYWORD Secret HANGUP\r\nAfter right\r\n");
  Post("Key wrong", ";KEYWORD secret HANGUP\r\nAfter wrong\r\n");
  const std::string ask = Sgr("40") + CRLF + Sgr("1;34;40") + "Please enter news keyword: " + Sgr("1;36;40");
  const std::string sure = CRLF + Sgr("1;31;40") + "Are you sure? [No]: " + Sgr("1;36;40");
  Start("READ", kAnsiUser);
  PassTitle();
  Expect(ask);
  door_->Send("sEcReT\r");
  Expect("SECRET" + sure);  // typed in any case, taken upper-cased
  door_->Send("y");
  Expect("Yes" + CRLF + Sgr("1;33;40") + CRLF + "Correct." + CRLF + Sgr("0;36;40") + "After right" + CRLF);
  Expect(AnsiEndPrompt());
  door_->Send("\r");
  Expect(ask);
  door_->Send("wrong\r");
  Expect("WRONG" + sure);
  door_->Send("n");
  Expect("No" + CRLF + Sgr("40") + CRLF + Sgr("1;34;40") + "Please enter news keyword: " + Sgr("1;36;40"));
  door_->Send("also\r");
  Expect("ALSO" + sure);
  door_->Send("Y");
  Expect("Yes" + CRLF + Sgr("1;33;40") + CRLF + "Incorrect - noted in log files." + CRLF);
  Expect("Incorrect keyword.  Please read the news during your next logon... goodbye!" + CRLF);
  EXPECT_TRUE(door_->WaitEof());
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_FALSE(Received("After wrong"));
  std::string log = bbs_.Log();
  EXPECT_NE(log.find("Correct news keyword."), std::string::npos) << log;
  EXPECT_NE(log.find("Incorrect news keyword \"ALSO\"."), std::string::npos) << log;
  EXPECT_EQ(log.find("\"WRONG\""), std::string::npos) << "an answer taken back was logged";
  EXPECT_NE(log.find("HANGUP function requested, dropped carrier."), std::string::npos) << log;
}

// The pipe codes of an item's text in the three emulations. The text
// starts in cyan (3) on black after the header's blue rule.
struct PipeCase {
  int user;
  std::string expected;  // from the end of the header to the end of the text
};

class ReadPipeCodes : public ReadE2E, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(ReadPipeCodes, EveryCodeAsTheEmulationSpeaksIt) {
  Post("Colours",
       "A|07B\r\n"             // 7 from 3: full foreground change
       "|07C\r\n"              // 7 again: only the background
       "|30|5x|ab\r\n"         // no codes: first digit above 2, a letter
       "D|1\r\n"               // a code needs three characters
       "E|\r\n"                // a bar at the end
       "|14|28F|16G|07H\r\n"   // 28 lands on blink; 16 keeps it; 07 drops it
       "|17|15I|16\r\n");      // blue background, white, back to black
  Start("READ", GetParam().user);
  PassTitle();
  ASSERT_TRUE(door_->WaitFor(GetParam().expected)) << "expected\n"
                                                   << Visible(GetParam().expected) << "\ngot\n"
                                                   << Visible(door_->Bytes());
  ASSERT_TRUE(door_->WaitFor("(R)eread"));
  if (GetParam().user == kTtyUser) {
    EXPECT_EQ(door_->Bytes().find('\x1b'), std::string::npos) << "colour sent to a plain-text caller";
    EXPECT_EQ(door_->Bytes().find('\x16'), std::string::npos) << "colour sent to a plain-text caller";
  }
  if (GetParam().user == kAnsiUser && VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    int row = s.FindRow("FGH");
    ASSERT_GE(row, 0) << s.Text();
    Cell f = s.At(row, 0), g = s.At(row, 1), h = s.At(row, 2);
    EXPECT_EQ(f.Attr(), 0xCE);  // blinking yellow on red
    EXPECT_EQ(g.Attr(), 0x8E);  // blinking yellow on black
    EXPECT_EQ(h.Attr(), 0x07);
    EXPECT_EQ(s.At(row + 1, 0).Attr(), 0x1F);
    EXPECT_GE(s.FindRow("|30|5x|ab"), 0);
  }
  door_->Send("\r");
  EXPECT_EQ(door_->WaitExit(), 0);
}

const std::string kRuleEnd = "\xC4" + CRLF + CRLF;

INSTANTIATE_TEST_SUITE_P(
    Emulations, ReadPipeCodes,
    ::testing::Values(
        PipeCase{kAnsiUser, kRuleEnd + Sgr("0;36;40") + "A" + Sgr("0;40") + "B" + CRLF + Sgr("40") + "C" + CRLF +
                                "|30|5x|ab" + CRLF + "D|1" + CRLF + "E|" + CRLF + Sgr("1;33;40") + Sgr("41;5") + "F" +
                                Sgr("0;1;33;40;5") + "G" + Sgr("0;0;40") + "H" + CRLF + Sgr("44") + Sgr("1;37;44") +
                                "I" + Sgr("40") + CRLF},
        PipeCase{kAvatarUser, kRuleEnd + Avt(3) + "A" + Avt(7) + "B" + CRLF + Avt(7) + "C" + CRLF + "|30|5x|ab" + CRLF +
                                  "D|1" + CRLF + "E|" + CRLF + Avt(0x0E) + Avt(0x4E) + kAvtBlink + "F" + Avt(0x0E) +
                                  kAvtBlink + "G" + Avt(7) + "H" + CRLF + Avt(0x17) + Avt(0x1F) + "I" + Avt(0x0F) +
                                  CRLF},
        PipeCase{kTtyUser, kRuleEnd + "AB" + CRLF + "C" + CRLF + "|30|5x|ab" + CRLF + "D|1" + CRLF + "E|" + CRLF +
                               "FGH" + CRLF + "I" + CRLF}),
    [](const ::testing::TestParamInfo<PipeCase>& p) {
      return p.param.user == kAnsiUser ? "Ansi" : p.param.user == kAvatarUser ? "Avatar" : "Tty";
    });

// Display files of READ /U: the variant by emulation with its fallbacks,
// the numbered screens only when newer than the last call, the screen of
// the day, each followed by the pause prompt.
struct FileCase {
  int user;
  const char* intro;  // which KORVEL.* variant the caller gets
};

class ReadDisplayFiles : public ReadE2E, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ReadDisplayFiles, IntroScreensByEmulation) {
  bbs_.WriteTextFile("KORVEL.ANS", "Ansi intro\r\n");
  bbs_.WriteTextFile("KORVEL.MSG", "Plain intro\r\n");
  bbs_.WriteTextFile("KORVEL1.ASC", "Newer extra screen\r\n");
  SetFileDate(bbs_.TextDir() + "/KORVEL1.ASC", 1993, 11, 3);
  bbs_.WriteTextFile("KORVEL2.ASC", "Older extra screen\r\n");
  SetFileDate(bbs_.TextDir() + "/KORVEL2.ASC", 1993, 10, 1);
  // A long ANSI line: the door may split it for its console, the caller
  // gets it unchanged.
  std::string longLine = std::string(229, 'a') + "\x1b[1;32m" + std::string(64, 'b');
  bbs_.WriteTextFile("NEWS1106.ANS", longLine + "\r\n");
  bbs_.WriteTextFile("NEWS1106.ASC", "Day screen in ascii\r\n");
  Post("Files item", "Body of files\r\n");

  Start("READ", GetParam().user, {"/U"});
  PassTitle();
  Expect(std::string(GetParam().intro) + CRLF);
  Expect("Press any key");
  door_->Send(" ");
  Expect("Newer extra screen" + CRLF);
  Expect("Press any key");
  door_->Send(" ");
  Expect(GetParam().user == kAnsiUser ? longLine + CRLF : "Day screen in ascii" + CRLF);
  Expect("Press any key");
  door_->Send(" ");
  Expect("Body of files");
  Expect("(R)eread");
  door_->Send("\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_FALSE(Received("Older extra screen"));
  for (const char* other : {"Ansi intro", "Plain intro"}) {
    if (std::string(other) != GetParam().intro) {
      EXPECT_FALSE(Received(other)) << other;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Emulations, ReadDisplayFiles,
                         ::testing::Values(FileCase{kAnsiUser, "Ansi intro"}, FileCase{kAvatarUser, "Plain intro"},
                                           FileCase{kTtyUser, "Plain intro"}),
                         [](const ::testing::TestParamInfo<FileCase>& p) {
                           return p.param.user == kAnsiUser     ? "Ansi"
                                  : p.param.user == kAvatarUser ? "Avatar"
                                                                   : "Tty";
                         });

TEST_F(ReadE2E, LibraryCrWalksTheNewItems) {
  Post("Old one", "Body of old one\r\n", {}, kBeforeLastCall);  // #1
  Post("New one", "Body of new one\r\n");                       // #2
  Post("Locked new", "Body of locked\r\n", {"/S:s255"});        // #3
  Post("New two", "Body of new two\r\n");                       // #4
  const std::string prompt = "Read Bulletin (#0-4,CR=Unread,Q=Quit): " + Sgr("44") + Sgr("1;36;44") + "   \b\b\b";
  Start("LIBRARY", kAnsiUser);
  PassTitle();
  Expect(prompt);
  if (VtScreen::Available()) {
    // The list leaves out what the caller may not read.
    EXPECT_GE(door_->Screen().FindRow("New two"), 0) << door_->Screen().Text();
    EXPECT_LT(door_->Screen().FindRow("Locked new"), 0) << door_->Screen().Text();
  }
  auto answer = [&](const std::string& keys, const char* body) {
    SCOPED_TRACE(Visible(keys));
    door_->Send(keys);
    size_t from = door_->Mark();
    if (body) {
      Expect(body);
      Expect("Press any key");
      door_->Send(" ");
    }
    Expect(prompt);
    std::string between = door_->Since(from);
    for (const char* b : {"Body of old one", "Body of new one", "Body of locked", "Body of new two"}) {
      if (!body || std::string(b) != body) {
        EXPECT_EQ(between.find(b), std::string::npos) << b;
      }
    }
  };
  answer("\r", "Body of new one");
  answer("\r", nullptr);  // #3 is next by date, but its ACS refuses
  answer("\r", "Body of new two");
  answer("\r", nullptr);  // nothing after the last record
  answer("1\r", "Body of old one");
  answer("3\r", nullptr);
  answer("9\r", nullptr);
  answer("\r", nullptr);  // a typed number does not move the CR position
  door_->Send("q\r");
  EXPECT_EQ(door_->WaitExit(), 0);
  std::string log = bbs_.Log();
  EXPECT_NE(log.find("Read news item \"New two\"."), std::string::npos) << log;
  EXPECT_EQ(log.find("Read news item \"Locked new\""), std::string::npos) << log;
  EXPECT_EQ(log.find("Read: "), std::string::npos) << "LIBRARY writes no count";
}

}  // namespace
}  // namespace korvel::testing
