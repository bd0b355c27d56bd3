// The line editor's F command with small test editors (tests/programs/
// fake_editor): for a remote caller on a terminal of its own that the door
// relays, and at the SysOp's console; the work files and drop files the
// editor finds, what comes back, and a caller who hangs up meanwhile.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_config.h"
#include "e2e/e2e_items.h"
#include "e2e/e2e_script.h"
#include "support/door_process.h"
#include "support/door_script.h"
#include "support/tmux_console.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

std::string TenLines() {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  return text;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

class FseE2E : public DoorScript {
 protected:
  void SetUp() override {
    bbs_.PrimeStore();
    // A short name for the editor: the command line holds 65 characters.
    fs::create_symlink(BinDir() + "/tests/fake_editor", bbs_.Root() + "/ED");
    saved_ = bbs_.Root() + "/saved";
    bbs_.SetEnv("FAKE_EDITOR_SAVE", saved_);
  }
  void UseEditor(const std::string& command, uint8_t dropFile) {
    ChangeConfig(bbs_, [&](NewsConfig& c) {
      c.SetFseCommand(command);
      c.SetFseDropFile(dropFile);
    });
  }
  // ADD over the line, every question skipped, up to the editor.
  void StartEditor(LineKind line = LineKind::kSocket) {
    std::vector<std::string> args{"ADD", std::to_string(kSysopUser), "1", "2400"};
    args.insert(args.end(), kQuiet.begin(), kQuiet.end());
    StartDoor(args, line);
    Answer("Press any key", " ");
    Expect(" lines." + CRLF);
    Expect(std::string(79, '\xC4') + Sgr("0;36;40") + CRLF);
  }
  void Command(char key) { EditorCommandOn(*door_, key); }
  void SaveAndEnd() { SaveAndEndOn(*door_); }
  std::string SavedText() const { return ItemText(bbs_, IndexRecords(bbs_).back()); }
  std::string Saved(const std::string& name) const { return ReadFileBytes(saved_ + "/" + name); }
  std::vector<std::string> WorkDirectoriesLeft() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(bbs_.ProgramDir()))
      if (entry.path().filename().string().starts_with("KORVEL-FSE-")) left.push_back(entry.path());
    return left;
  }

  std::string saved_;
};

// The editor runs on a terminal of its own in a private work directory
// with DOOR.SYS, MSGINF and MSGTMP; a text it rewrote in the very second
// it got it, to as many bytes, replaces the editor's text, and typing goes
// on after it.
TEST_F(FseE2E, ARewrittenTextIsImportedAndTheWorkFilesAreGone) {
  UseEditor(bbs_.Root() + "/ED rewrite %F", 1);
  StartEditor();
  door_->Send(TenLines());
  Command('F');
  Expect("EDITOR tty=yes ctty=yes term=ansi size=25x80 file=");
  Expect("Changes were made to MSGTMP, importing...");
  Expect("Continue..." + CRLF);
  Expect("New line two" + CRLF);
  Expect("New line three...");
  door_->Send("Typed after\r");
  SaveAndEnd();
  std::string third = "New line three";
  third.resize(60, '.');
  EXPECT_EQ(SavedText(), "New line one\r\nNew line two\r\n" + third + "\r\nTyped after\r\n");

  const std::string workDir = Saved("cwd");
  EXPECT_EQ(fs::path(workDir).parent_path(), fs::path(bbs_.ProgramDir()).parent_path());
  EXPECT_TRUE(fs::path(workDir).filename().string().starts_with("KORVEL-FSE-")) << workDir;
  EXPECT_TRUE(WorkDirectoriesLeft().empty());
  EXPECT_EQ(Saved("MSGTMP"), TenLines());
  EXPECT_EQ(Saved("MSGINF"), "Mira\r\nNEWS\r\nTyped news\r\n1\r\nKORVEL v3.01\r\nNO\r\n");
  const std::vector<std::string> doorSys = LinesOf(Saved("DOOR.SYS"));
  ASSERT_EQ(doorSys.size(), 31u);
  EXPECT_EQ(doorSys[0], "COM1:");
  EXPECT_EQ(doorSys[9], "Mira Holt");
  EXPECT_EQ(doorSys[19], "GR");
  EXPECT_FALSE(fs::exists(saved_ + "/DORINFO1.DEF"));
  EXPECT_NE(bbs_.Log().find("(FSE) " + bbs_.Root() + "/ED rewrite " + workDir + "/MSGTMP"), std::string::npos)
      << bbs_.Log();
}

TEST_F(FseE2E, AnEditorThatChangesNothingLeavesTheText) {
  UseEditor(bbs_.Root() + "/ED leave %F", 2);
  StartEditor();
  door_->Send("Kept one\rKept two\r");
  Command('F');
  Expect("No changes detected, nothing has been changed.");
  Expect("Continue..." + CRLF);
  Expect("Kept one" + CRLF);
  Expect("Kept two" + CRLF);
  SaveAndEnd();
  EXPECT_EQ(SavedText(), "Kept one\r\nKept two\r\n");
  const std::vector<std::string> dorinfo = LinesOf(Saved("DORINFO1.DEF"));
  ASSERT_EQ(dorinfo.size(), 13u);
  EXPECT_EQ(dorinfo[6], "MIRA");
  EXPECT_EQ(dorinfo[7], "HOLT");
  EXPECT_FALSE(fs::exists(saved_ + "/DOOR.SYS"));
}

// An editor that removed MSGTMP changed nothing: the text the SysOp wrote
// stays, and the door goes on.
TEST_F(FseE2E, AnEditorThatRemovesTheFileKeepsTheText) {
  UseEditor(bbs_.Root() + "/ED remove %F", 0);
  StartEditor();
  door_->Send("Kept\r");
  Command('F');
  Expect("No changes detected, nothing has been changed.");
  Expect("Continue..." + CRLF);
  SaveAndEnd();
  EXPECT_EQ(SavedText(), "Kept\r\n");
  EXPECT_TRUE(WorkDirectoriesLeft().empty());
}

TEST_F(FseE2E, AnEditorThatCannotBeFoundIsSaid) {
  UseEditor(bbs_.Root() + "/NO-EDITOR %F", 0);
  StartEditor();
  door_->Send("Kept\r");
  Command('F');
  Expect("Could not execute full screen editor.");
  Expect("Continue..." + CRLF);
  SaveAndEnd();
  EXPECT_EQ(SavedText(), "Kept\r\n");
  EXPECT_TRUE(WorkDirectoriesLeft().empty());
}

// The text is cut at the editor's last line and the limit is said.
TEST_F(FseE2E, ALongerTextStopsAtTheLastLine) {
  UseEditor(bbs_.Root() + "/ED many %F", 0);
  StartEditor();
  Command('F');
  Expect("Changes were made to MSGTMP, importing...");
  Expect("Exceeded limit of 200 lines.");
  Expect("Many 199" + CRLF);
  SaveAndEnd();
  const std::vector<std::string> lines = LinesOf(SavedText());
  ASSERT_EQ(lines.size(), 199u);
  EXPECT_EQ(lines.back(), "Many 199");
}

// What an editor on a UTF-8 terminal wrote is stored in the PC character
// set, and the log says how many characters had no PC form.
TEST_F(FseE2E, AUtf8TextComesBackInThePcCharacterSet) {
  UseEditor(bbs_.Root() + "/ED utf8 %F", 0);
  StartEditor();
  Command('F');
  Expect("Changes were made to MSGTMP, importing...");
  Expect("Continue..." + CRLF);
  Expect("Caf\x82 - \"news\"" + CRLF);
  SaveAndEnd();
  EXPECT_EQ(SavedText(), "Caf\x82 - \"news\"\r\n?\r\n");
  EXPECT_NE(bbs_.Log().find("Converted \"MSGTMP\" from UTF-8: 4 characters replaced."), std::string::npos)
      << bbs_.Log();
}

// The caller types into the editor through the door's relay; over telnet
// his line end and doubled 0xFF come undone on the way.
class FseOverLine : public FseE2E, public ::testing::WithParamInterface<LineKind> {};

TEST_P(FseOverLine, TheCallerTypesIntoTheEditor) {
  UseEditor(bbs_.Root() + "/ED type %F", 0);
  StartEditor(GetParam());
  Command('F');
  Expect("TYPE A LINE:");
  door_->Send("Typed in the editor \xFF\r");
  Expect("Changes were made to MSGTMP, importing...");
  Expect("Continue..." + CRLF);
  SaveAndEnd();
  EXPECT_EQ(SavedText(), "Typed in the editor \xFF\r\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, FseOverLine,
                         ::testing::Values(LineKind::kSocket, LineKind::kTelnet, LineKind::kSerial),
                         [](const ::testing::TestParamInfo<LineKind>& p) { return LineName(p.param); });

TEST_F(FseE2E, ACallerWhoHangsUpInTheEditorEndsTheDoorAndLeavesNothing) {
  UseEditor(bbs_.Root() + "/ED wait %F", 1);
  ChangeConfig(bbs_, [](NewsConfig& c) { c.SetMemorySwapping(1); });
  StartEditor();
  door_->Send("Lost\r");
  Command('F');
  Expect("WAITING");
  EXPECT_EQ(WorkDirectoriesLeft().size(), 1u);
  door_->CloseCaller();
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_TRUE(WorkDirectoriesLeft().empty());
  EXPECT_FALSE(fs::exists(bbs_.ProgramDir() + "NEWS_1.SWP"));
  EXPECT_NE(bbs_.Log().find("Carrier lost while \"" + bbs_.Root() + "/ED wait "), std::string::npos) << bbs_.Log();
  EXPECT_EQ(IndexRecords(bbs_).size(), 1u) << "nothing was saved";
}

// At the console the editor has the SysOp's terminal.
TEST_F(FseE2E, AtTheConsoleTheEditorHasTheTerminal) {
  if (!TmuxConsole::Available()) GTEST_SKIP() << "tmux is not installed";
  UseEditor(bbs_.Root() + "/ED type %F", 0);
  TmuxConsole console(bbs_, QuietAddAtTheConsole());
  ASSERT_NO_FATAL_FAILURE(OpenEditorAtTheConsole(console));
  console.Type("/");
  ASSERT_TRUE(console.WaitForScreen("Command (?=Help):")) << console.Capture();
  console.Type("F");
  ASSERT_TRUE(console.WaitForScreen("TYPE A LINE:")) << console.Capture();
  EXPECT_NE(console.Capture().find("EDITOR tty=yes ctty=yes term=screen size=25x80"), std::string::npos)
      << console.Capture();
  console.Type("Typed at the console");
  console.Key("Enter");
  ASSERT_TRUE(console.WaitForScreen("Continue...")) << console.Capture();
  SaveAndEndAtTheConsole(console);
  EXPECT_EQ(SavedText(), "Typed at the console\r\n");
}

}  // namespace
}  // namespace korvel::testing
