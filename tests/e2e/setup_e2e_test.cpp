// SETUP as the SysOp meets it from a remote terminal (ANSI and AVATAR) and at
// the local console: the title, the menu, every field prompt, and what lands
// in KORVEL.CFG.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "support/door_process.h"
#include "support/door_script.h"
#include "support/tmux_console.h"

namespace korvel::testing {
namespace {

// Field offsets of KORVEL.CFG.
constexpr size_t kProtocolPath = 0, kZmodem = 66, kYmodem = 132, kOther1Command = 264, kOther1Name = 330,
                 kOther2Command = 396, kOther2Name = 462, kFseCommand = 528, kFseDropFile = 594,
                 kClearScreen = 595, kMemorySwapping = 598, kNewUserRead = 599, kUpdateDl = 600;

const std::string kTitle = "Setup Interface for KORVEL (for Renegade)";  // 41 characters

struct MenuValues {
  std::string Path = "C:\\PROTOCOL\\";
  std::string Zmodem = "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F";
  std::string Ymodem = "GSZ.EXE port %P estimate 0 %B sb -k %F";
  std::string Xmodem = "GSZ.EXE port %P estimate 0 %B sx %F";
  std::string Name1 = "User defined protocol.", Command1;
  std::string Name2 = "User defined protocol.", Command2;
  std::string Fse = "C:\\BBS\\GEDIT.EXE %F";
  std::string Drop = "DORINFO1.DEF";
  std::string ClearScreen = "Yes", CrPrompt = "Yes", RealName = "No", Swapping = "None",
              NewUserRead = "No", UpdateDl = "No";
};

// The menu as an ANSI caller receives it, from the clear screen to the end of
// the selection prompt. Every pipe code becomes a colour change; a code that
// repeats the foreground already sent only sends the background ("40").
std::string AnsiMenu(const MenuValues& v) {
  const std::string c3 = Sgr("0;36;40"), same3 = Sgr("40"), c9 = Sgr("1;34;40"), c10 = Sgr("1;32;40"),
                    c11 = Sgr("1;36;40"), c12 = Sgr("1;31;40"), c14 = Sgr("1;33;40");
  // "|17|14" from light grey: background blue only, then yellow on blue;
  // the title is centred (19 blanks) and padded to 79; "|16" keeps yellow.
  std::string s = "\x1b[2J\n\r" + Sgr("44") + Sgr("1;33;44") + Spaces(19) + kTitle + Spaces(19) + Sgr("40") +
                  CRLF + CRLF;
  s += c3 + "A. Protocol Path    : " + c10 + v.Path + CRLF;
  s += c3 + "B. Zmodem Command   : \"" + c11 + v.Zmodem + c3 + "\"" + CRLF;
  s += same3 + "C. Ymodem Command   : \"" + c11 + v.Ymodem + c3 + "\"" + CRLF;
  s += same3 + "D. Xmodem Command   : \"" + c11 + v.Xmodem + c3 + "\"" + CRLF;
  s += same3 + "E. Other Protocol   : " + c14 + v.Name1 + CRLF;
  s += c3 + "     Command        : \"" + c11 + v.Command1 + c3 + "\"" + CRLF;
  s += same3 + "F. Other Protocol   : " + c14 + v.Name2 + CRLF;
  s += c3 + "     Command        : \"" + c11 + v.Command2 + c3 + "\"" + CRLF;
  s += same3 + "G. FSE Command      : \"" + c11 + v.Fse + c3 + "\"" + CRLF;
  s += same3 + "   FSE Dropfile     : " + c9 + v.Drop + CRLF;
  s += c3 + "H. Clear Screen     : " + c12 + v.ClearScreen + CRLF;
  s += c3 + "I. Use CR Prompt    : " + c12 + v.CrPrompt + CRLF;
  s += c3 + "J. Default Realname : " + c12 + v.RealName + CRLF;
  s += c3 + "K. Memory Swapping  : " + c9 + v.Swapping + CRLF;
  s += c3 + "L. New User fRead   : " + c12 + v.NewUserRead + CRLF;
  s += c3 + "M. Update DL Count  : " + c12 + v.UpdateDl + CRLF + CRLF;
  s += c9 + "Enter selection (Q=Quit): " + c11;
  return s;
}

// The same menu for an AVATAR caller: every code sends its attribute.
std::string AvatarMenu(const MenuValues& v) {
  std::string s = Avt(7) + "\x0c\n\r" + Avt(0x17) + Avt(0x1E) + Spaces(19) + kTitle + Spaces(19) + Avt(0x0E) +
                  CRLF + CRLF;
  s += Avt(3) + "A. Protocol Path    : " + Avt(10) + v.Path + CRLF;
  s += Avt(3) + "B. Zmodem Command   : \"" + Avt(11) + v.Zmodem + Avt(3) + "\"" + CRLF;
  s += Avt(3) + "C. Ymodem Command   : \"" + Avt(11) + v.Ymodem + Avt(3) + "\"" + CRLF;
  s += Avt(3) + "D. Xmodem Command   : \"" + Avt(11) + v.Xmodem + Avt(3) + "\"" + CRLF;
  s += Avt(3) + "E. Other Protocol   : " + Avt(14) + v.Name1 + CRLF;
  s += Avt(3) + "     Command        : \"" + Avt(11) + v.Command1 + Avt(3) + "\"" + CRLF;
  s += Avt(3) + "F. Other Protocol   : " + Avt(14) + v.Name2 + CRLF;
  s += Avt(3) + "     Command        : \"" + Avt(11) + v.Command2 + Avt(3) + "\"" + CRLF;
  s += Avt(3) + "G. FSE Command      : \"" + Avt(11) + v.Fse + Avt(3) + "\"" + CRLF;
  s += Avt(3) + "   FSE Dropfile     : " + Avt(9) + v.Drop + CRLF;
  s += Avt(3) + "H. Clear Screen     : " + Avt(12) + v.ClearScreen + CRLF;
  s += Avt(3) + "I. Use CR Prompt    : " + Avt(12) + v.CrPrompt + CRLF;
  s += Avt(3) + "J. Default Realname : " + Avt(12) + v.RealName + CRLF;
  s += Avt(3) + "K. Memory Swapping  : " + Avt(9) + v.Swapping + CRLF;
  s += Avt(3) + "L. New User fRead   : " + Avt(12) + v.NewUserRead + CRLF;
  s += Avt(3) + "M. Update DL Count  : " + Avt(12) + v.UpdateDl + CRLF + CRLF;
  s += Avt(9) + "Enter selection (Q=Quit): " + Avt(11);
  return s;
}

// After a menu action the field colour (light cyan) is in force, so the
// menu's "colour 7" sends a full reset of the foreground first.
std::string AnsiMenuAgain(const MenuValues& v) { return Sgr("0;40") + AnsiMenu(v); }

// A text field: prompt, blue field of 65 blanks, cursor back, current value.
// The prompt follows light cyan (menu) or cyan (macro table), so "|09"
// changes the foreground; "|17" then only the background, "|11" the
// foreground on blue.
std::string AnsiField(const std::string& prompt, const std::string& value) {
  return Sgr("1;34;40") + prompt + "\r\n" + Sgr("44") + Sgr("1;36;44") + Spaces(65) + Backspaces(65) + value;
}

// The end of a field: "|16" with two line ends (only the background changes).
const std::string kFieldEnd = Sgr("40") + CRLF + CRLF;

// The last line of the macro table shown before B to G.
const std::string kMacroTableEnd = "Timeleft (minutes)" + CRLF + CRLF;

// A 65-character text field as it is stored: the length, the text, zeros.
std::string SetField(std::string cfg, size_t offset, const std::string& text) {
  cfg[offset] = static_cast<char>(text.size());
  cfg.replace(offset + 1, 65, text + std::string(65 - text.size(), '\0'));
  return cfg;
}

// Compares a saved KORVEL.CFG with the expected record, reporting separately
// (1) any byte outside the 65-character text fields, (2) the texts as their
// counted content, (3) the bytes behind a text's length, which are zero
// (a shorter text leaves nothing of the old one there).
void ExpectConfig(const std::string& expected, const std::string& actual) {
  ASSERT_EQ(actual.size(), 1024u);
  constexpr size_t kTextFields[] = {0, 66, 132, 198, 264, 330, 396, 462, 528};
  auto inText = [&](size_t i) {
    for (size_t f : kTextFields)
      if (i >= f && i < f + 66) return true;
    return false;
  };
  for (size_t i = 0; i < 1024; ++i) {
    if (inText(i)) continue;
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(actual[i])),
              static_cast<int>(static_cast<unsigned char>(expected[i])))
        << "byte " << i;
  }
  for (size_t f : kTextFields) {
    size_t n = static_cast<unsigned char>(expected[f]);
    EXPECT_EQ(Visible(actual.substr(f + 1, static_cast<unsigned char>(actual[f]))), Visible(expected.substr(f + 1, n)))
        << "text field at " << f;
    EXPECT_EQ(Visible(actual.substr(f + 1 + n, 65 - n)), Visible(expected.substr(f + 1 + n, 65 - n)))
        << "bytes behind the text of the field at " << f;
  }
}

// A new installation that finds none of the transfer programs or editors
// it looks for: the defaults of a DOS system.
void FindNoPrograms(TempBbs& bbs) {
  bbs.SetEnv("PATH", bbs.Root() + "/no-programs");
  bbs.SetEnv("VISUAL", "");
  bbs.SetEnv("EDITOR", "");
}

class SetupE2E : public DoorScript {
 protected:
  void SetUp() override {
    FindNoPrograms(bbs_);
    bbs_.PrimeStore();
    before_ = bbs_.ReadProgramFile("KORVEL.CFG");
    ASSERT_EQ(before_.size(), 1024u) << "start-up did not create KORVEL.CFG";
  }

  void Start(int user) { StartDoor({"SETUP", std::to_string(user), "1", "2400"}); }

  // Title screen and its pause, then the first menu (ANSI caller).
  void ReachAnsiMenu(const MenuValues& v = {}) {
    ASSERT_NO_FATAL_FAILURE(Answer(AnsiPausePrompt(), " "));
    Expect(AnsiMenu(v));
  }

  // Presses a menu key and expects its echo, then `reply` exactly.
  void Press(char key, const std::string& reply) {
    size_t from = door_->Mark();
    door_->Send(std::string(1, key));
    std::string expected = std::string(1, static_cast<char>(std::toupper(key))) + CRLF + CRLF + reply;
    ASSERT_TRUE(door_->WaitFor(expected)) << "after key " << key << " expected\n"
                                          << Visible(expected) << "\ngot\n"
                                          << Visible(door_->Since(from));
    EXPECT_EQ(door_->Since(from).substr(0, expected.size()), expected) << "unexpected bytes before the reply";
  }

  void QuitAndExpectSaved() {
    door_->Send("Q");
    EXPECT_EQ(door_->WaitExit(), 0);
  }

  std::string Cfg() { return bbs_.ReadProgramFile("KORVEL.CFG"); }

  std::string before_;
};

TEST_F(SetupE2E, AnsiCallerSeesTitlePauseAndMenu) {
  Start(kAnsiUser);
  // The title screen clears the caller's screen, seven empty lines, then the
  // centred presenter line in light blue (from the start state).
  std::string head = "\x1b[2J";
  for (int i = 0; i < 7; ++i) head += CRLF;
  head += Sgr("1;34;40") + Spaces(27) + "Varnhold Systems Presents" + CRLF + CRLF;
  ASSERT_TRUE(door_->WaitFor(AnsiPausePrompt())) << Visible(door_->Bytes());
  EXPECT_EQ(door_->Bytes().substr(0, head.size()), head);
  const VtScreen& title = door_->Screen();
  if (VtScreen::Available()) {
    EXPECT_EQ(title.FindCol(title.FindRow("Varnhold Systems Presents"), "Varnhold"), 27) << title.Text();
    EXPECT_GE(title.FindRow("KORVEL v3.01"), 0) << title.Text();
    EXPECT_GE(title.FindRow("Renegade News Manager and Display Door"), 0) << title.Text();
    EXPECT_GE(title.FindRow("[Press any key]"), 0) << title.Text();
  }

  // Any key removes the prompt (21 stored characters) and the menu follows.
  size_t from = door_->Mark();
  door_->Send(" ");
  ASSERT_TRUE(door_->WaitFor(AnsiMenu({}))) << Visible(door_->Since(from));
  EXPECT_EQ(door_->Since(from).substr(0, 3 * kPausePromptLength), Erase(kPausePromptLength));

  if (VtScreen::Available()) {
    const VtScreen& s = door_->Screen();
    int bar = s.FindRow(kTitle);
    ASSERT_GE(bar, 0) << s.Text();
    EXPECT_EQ(s.FindCol(bar, kTitle), 19);
    // The bar is yellow on blue over 79 columns; column 80 is not part of it.
    EXPECT_EQ(s.At(bar, 0).Attr(), 0x1E);
    EXPECT_EQ(s.At(bar, 78).Attr(), 0x1E);
    EXPECT_EQ(s.At(bar, 79).Bg, 0);
    int a = s.FindRow("A. Protocol Path    : C:\\PROTOCOL\\");
    ASSERT_GE(a, 0) << s.Text();
    EXPECT_EQ(s.At(a, 0).Fg, 3);
    EXPECT_EQ(s.At(a, 22).Fg, 10);
    int k = s.FindRow("K. Memory Swapping  : None");
    ASSERT_GE(k, 0) << s.Text();
    EXPECT_EQ(s.At(k, 22).Fg, 9);
    int prompt = s.FindRow("Enter selection (Q=Quit):");
    EXPECT_EQ(prompt, k + 4);  // L, M, an empty line, the prompt
    EXPECT_EQ(s.CursorRow(), prompt);
    EXPECT_EQ(s.CursorCol(), 26);
  }

  // Keys that are no menu letter are ignored; Q saves and ends the door.
  door_->Send("xZ1\r");
  size_t quitFrom = door_->Mark();
  door_->Send("q");
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_EQ(door_->Since(quitFrom).substr(0, 5), "Q" + CRLF + CRLF);
  EXPECT_EQ(Cfg(), before_);
  EXPECT_NE(bbs_.Log().find("END."), std::string::npos) << bbs_.Log();
}

TEST_F(SetupE2E, AvatarCallerGetsAvatarCodes) {
  Start(kAvatarUser);
  ASSERT_TRUE(door_->WaitFor(AvatarPausePrompt())) << Visible(door_->Bytes());
  // The title starts with a form feed and contains no ANSI sequence at all.
  EXPECT_EQ(door_->Bytes()[0], '\x0c');
  door_->Send(" ");
  ASSERT_TRUE(door_->WaitFor(AvatarMenu({}))) << Visible(door_->Since(door_->Mark()));
  MenuValues v;
  v.UpdateDl = "Yes";
  door_->Send("M");
  ASSERT_TRUE(door_->WaitFor("M" + CRLF + CRLF + AvatarMenu(v))) << Visible(door_->Since(door_->Mark()));
  // A field prompt: "|09", text, "|17" (blue behind light blue), "|11".
  door_->Send("D");
  std::string field = Avt(9) + "Xmodem Protocol Command Line:\r\n" + Avt(0x19) + Avt(0x1B) + Spaces(65) +
                      Backspaces(65) + v.Xmodem;
  ASSERT_TRUE(door_->WaitFor(field)) << Visible(door_->Since(door_->Mark()));
  door_->Send("\r");
  // "|16" keeps light cyan on black.
  ASSERT_TRUE(door_->WaitFor(Avt(0x0B) + CRLF + CRLF + AvatarMenu(v))) << Visible(door_->Since(door_->Mark()));
  QuitAndExpectSaved();
  // (Attribute 1Bh is itself an ESC byte, so look for a whole ANSI code.)
  EXPECT_EQ(door_->Bytes().find("\x1b["), std::string::npos) << "ANSI code sent to an AVATAR caller";
  std::string expected = before_;
  expected[kUpdateDl] = 1;
  EXPECT_EQ(Cfg(), expected);
}

TEST_F(SetupE2E, TogglesAndSwappingCycleSaveOnlyTheirFields) {
  Start(kAnsiUser);
  MenuValues v;
  ReachAnsiMenu(v);
  v.ClearScreen = "No";
  Press('H', AnsiMenuAgain(v));
  v.NewUserRead = "Yes";
  Press('l', AnsiMenuAgain(v));
  v.Swapping = "Disk";
  Press('K', AnsiMenuAgain(v));
  v.Swapping = "EMS";
  Press('K', AnsiMenuAgain(v));
  v.RealName = "Yes";
  Press('J', AnsiMenuAgain(v));
  v.RealName = "No";
  Press('J', AnsiMenuAgain(v));
  QuitAndExpectSaved();
  std::string expected = before_;
  expected[kClearScreen] = 0;
  expected[kNewUserRead] = 1;
  expected[kMemorySwapping] = 2;
  EXPECT_EQ(Cfg(), expected);
}

TEST_F(SetupE2E, OutOfRangeValuesShowInvalidAndKStartsOver) {
  std::string cfg = before_;
  cfg[kMemorySwapping] = 7;
  cfg[kFseDropFile] = 5;
  bbs_.WriteProgramFile("KORVEL.CFG", cfg);
  before_ = cfg;
  Start(kAnsiUser);
  MenuValues v;
  v.Drop = v.Swapping = "Invalid Value!";
  ReachAnsiMenu(v);
  for (const char* next : {"None", "Disk", "EMS", "None"}) {
    v.Swapping = next;
    Press('K', AnsiMenuAgain(v));
  }
  QuitAndExpectSaved();
  cfg[kMemorySwapping] = 0;
  EXPECT_EQ(Cfg(), cfg) << "the drop file keeps its unknown value";
}

TEST_F(SetupE2E, ProtocolPathAndEditorDropFile) {
  Start(kAnsiUser);
  MenuValues v;
  ReachAnsiMenu(v);

  // A: an empty answer stores a single backslash.
  Press('A', AnsiField("Path to Protocols:", v.Path));
  size_t from = door_->Mark();
  door_->Send("\x18\r");
  v.Path = "\\";
  ASSERT_TRUE(door_->WaitFor(AnsiMenuAgain(v))) << Visible(door_->Since(from));
  EXPECT_EQ(door_->Since(from).substr(0, 36 + kFieldEnd.size()), Erase(12) + kFieldEnd);

  // A typed path is upper-cased and gets its backslash.
  Press('A', AnsiField("Path to Protocols:", v.Path));
  door_->Send("\bc:\\gsz\r");
  v.Path = "C:\\GSZ\\";
  ASSERT_TRUE(door_->WaitFor(AnsiMenuAgain(v))) << Visible(door_->Since(door_->Mark()));

  // G: the macro table, the command line, then the drop-file question;
  // CR there means None.
  door_->Send("G");
  ASSERT_TRUE(door_->WaitFor("G" + CRLF + CRLF));
  ASSERT_TRUE(door_->WaitFor(kMacroTableEnd)) << Visible(door_->Since(door_->Mark()));
  ASSERT_TRUE(door_->WaitFor(AnsiField("Full Screen Editor Command Line:", v.Fse)))
      << Visible(door_->Since(door_->Mark()));
  from = door_->Mark();
  door_->Send("\r");
  std::string question = Sgr("40") + Sgr("0;36;40") + CRLF + CRLF + "0 - None" + CRLF + "1 - DOOR.SYS" + CRLF +
                         "2 - DORINFO1.DEF" + CRLF + CRLF + Sgr("1;34;40") + "Dropfile required for FSE: " +
                         Sgr("44") + Sgr("1;36;44") + " \b";
  ASSERT_TRUE(door_->WaitFor(question)) << Visible(door_->Since(from));
  EXPECT_EQ(door_->Since(from).substr(0, question.size()), question);
  // Only 0, 1 and 2 are taken.
  door_->Send("9x\r");
  v.Drop = "None";
  ASSERT_TRUE(door_->WaitFor(kFieldEnd + AnsiMenuAgain(v))) << Visible(door_->Since(door_->Mark()));

  // G again, answered 1.
  door_->Send("G");
  ASSERT_TRUE(door_->WaitFor(AnsiField("Full Screen Editor Command Line:", v.Fse)));
  door_->Send("\r");
  ASSERT_TRUE(door_->WaitFor("Dropfile required for FSE: " + Sgr("44") + Sgr("1;36;44") + " \b"));
  door_->Send("1\r");
  v.Drop = "DOOR.SYS";
  ASSERT_TRUE(door_->WaitFor(AnsiMenuAgain(v))) << Visible(door_->Since(door_->Mark()));

  QuitAndExpectSaved();
  // The shorter path leaves nothing of the longer one behind it.
  std::string expected = SetField(before_, kProtocolPath, "C:\\GSZ\\");
  expected[kFseDropFile] = 1;
  ExpectConfig(expected, Cfg());
}

// C, E and F: each prompt in its turn, and each answer in its own field (E and
// F ask for the name first, then the command line).
TEST_F(SetupE2E, YmodemAndOtherProtocolFields) {
  Start(kAnsiUser);
  MenuValues v;
  ReachAnsiMenu(v);
  struct Prompt {
    const char* text;
    std::string* value;
    std::string typed;
  };
  struct Key {
    char key;
    std::vector<Prompt> prompts;
  };
  const std::vector<Key> keys = {
      {'C', {{"Ymodem Protocol Command Line:", &v.Ymodem, "rb -y %F"}}},
      {'E', {{"Other Protocol Name:", &v.Name1, "Kermit"}, {"Protocol Command Line:", &v.Command1, "ck -s %F"}}},
      {'F', {{"Other Protocol Name:", &v.Name2, "Hydra"}, {"Protocol Command Line:", &v.Command2, "hy %P %F"}}},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.key);
    door_->Send(std::string(1, k.key));
    ASSERT_TRUE(door_->WaitFor(kMacroTableEnd)) << Visible(door_->Since(door_->Mark()));
    for (size_t i = 0; i < k.prompts.size(); ++i) {
      const Prompt& p = k.prompts[i];
      ASSERT_TRUE(door_->WaitFor(AnsiField(p.text, *p.value))) << Visible(door_->Since(door_->Mark()));
      size_t from = door_->Mark();
      const int old = static_cast<int>(p.value->size());
      door_->Send("\x18" + p.typed + "\r");
      *p.value = p.typed;
      std::string echo = (old > 0 ? Erase(old) : std::string()) + p.typed + kFieldEnd;
      ASSERT_TRUE(door_->WaitFor(echo)) << Visible(door_->Since(from));
      EXPECT_EQ(door_->Since(from).substr(0, echo.size()), echo);
    }
    ASSERT_TRUE(door_->WaitFor(AnsiMenuAgain(v))) << Visible(door_->Since(door_->Mark()));
  }
  QuitAndExpectSaved();
  std::string expected = before_;
  expected = SetField(expected, kYmodem, "rb -y %F");
  expected = SetField(expected, kOther1Name, "Kermit");
  expected = SetField(expected, kOther1Command, "ck -s %F");
  expected = SetField(expected, kOther2Name, "Hydra");
  expected = SetField(expected, kOther2Command, "hy %P %F");
  ExpectConfig(expected, Cfg());
}

// Line editing keys in a text field (B, the Zmodem command line, 65 long).
// Each case starts from the value the previous one stored.
TEST_F(SetupE2E, FieldEditingKeys) {
  struct Case {
    const char* what;
    std::string keys;
    std::string echo;    // what the caller sees while typing
    std::string stored;  // the value afterwards
  };
  const std::string z = MenuValues{}.Zmodem;  // 49 characters, ends in " %F"
  const std::string sixtyTwo(62, 'x');
  const std::vector<Case> cases = {
      {"Ctrl-Y erases the last word and its blank", "\x19\r", Erase(1) + Erase(1) + Erase(1),
       z.substr(0, z.size() - 3)},
      {"Ctrl-X empties the line", "\x18" "ab cd\r", Erase(46) + "ab cd", "ab cd"},
      {"backspace removes preset characters", "\b\b\bX\r", Erase(1) + Erase(1) + Erase(1) + "X", "abX"},
      {"tab adds five blanks", "\tZ\r", Spaces(5) + "Z", "abX     Z"},
      {"Ctrl-Y on one word leaves nothing", "\x18w\x19\r", Erase(9) + "w" + Erase(1), ""},
      {"tab near the end adds what fits; a full line takes no more keys", sixtyTwo + "\tQ7\r",
       sixtyTwo + Spaces(3), sixtyTwo + Spaces(3)},
      {"keys outside the character set are ignored", "\x18\x01" "a\x02" "b\x0e" "c\r", Erase(65) + "abc", "abc"},
      {"enter keeps the preset", "\r", "", "abc"},
  };
  Start(kAnsiUser);
  MenuValues v;
  ReachAnsiMenu(v);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door_->Send("B");
    ASSERT_TRUE(door_->WaitFor(kMacroTableEnd));
    ASSERT_TRUE(door_->WaitFor(AnsiField("Zmodem Protocol Command Line:", v.Zmodem)))
        << Visible(door_->Since(door_->Mark()));
    size_t from = door_->Mark();
    door_->Send(c.keys);
    v.Zmodem = c.stored;
    std::string expected = c.echo + kFieldEnd + AnsiMenuAgain(v);
    ASSERT_TRUE(door_->WaitFor(expected)) << "expected\n" << Visible(expected) << "\ngot\n"
                                          << Visible(door_->Since(from));
    EXPECT_EQ(door_->Since(from).substr(0, expected.size()), expected);
  }
  QuitAndExpectSaved();
  // The last value stored, and nothing of the longer ones before it.
  const std::string expected = SetField(before_, kZmodem, cases.back().stored);
  ExpectConfig(expected, Cfg());
}

TEST_F(SetupE2E, CarrierLossEndsDoorWithoutSaving) {
  Start(kAnsiUser);
  MenuValues v;
  ReachAnsiMenu(v);
  v.ClearScreen = "No";
  Press('H', AnsiMenuAgain(v));
  door_->CloseCaller();
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_EQ(Cfg(), before_);
  std::string log = bbs_.Log();
  size_t end = log.rfind("END.");
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_EQ(log.find("Exited with error"), std::string::npos) << log;
}

TEST(SetupLocalConsole, MenuAtTheConsoleAndQSaves) {
  if (!TmuxConsole::Available()) GTEST_SKIP() << "tmux is not installed";
  TempBbs bbs;
  FindNoPrograms(bbs);
  bbs.PrimeStore();
  std::string before = bbs.ReadProgramFile("KORVEL.CFG");
  ASSERT_EQ(before.size(), 1024u);
  TmuxConsole console(bbs, {"SETUP"});
  ASSERT_TRUE(console.Start());
  ASSERT_TRUE(console.WaitForScreen("Enter selection (Q=Quit):")) << console.Capture();
  std::string screen = console.Capture();
  EXPECT_NE(screen.find(kTitle), std::string::npos) << screen;
  EXPECT_NE(screen.find("H. Clear Screen     : Yes"), std::string::npos) << screen;
  // Local mode: no title screen, so no pause prompt came first.
  EXPECT_EQ(screen.find("Press any key"), std::string::npos) << screen;
  console.Type("h");
  ASSERT_TRUE(console.WaitForScreen("H. Clear Screen     : No")) << console.Capture();
  console.Type("Q");
  EXPECT_EQ(console.WaitExit(), 0) << console.Capture();
  std::string expected = before;
  expected[kClearScreen] = 0;
  EXPECT_EQ(bbs.ReadProgramFile("KORVEL.CFG"), expected);
}

}  // namespace
}  // namespace korvel::testing
