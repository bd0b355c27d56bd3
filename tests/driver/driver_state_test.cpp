// In-process checks of the option lookups, the console pipe-colour output
// and the screen picture of the error capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/activity_log.h"
#include "driver/failure_report.h"
#include "driver/program_state.h"
#include "fixture/host_fixture.h"
#include "host/host_files.h"
#include "platform/screen/console.h"
#include "platform/screen/text_screen.h"

namespace korvel {
namespace {

TEST(OptionLookup, FindsOptionsInAnyCaseAndKeepsValuesAsTyped) {
  ProgramState p;
  p.OptionText = " /l:NewsXYZ /T\"Board moves\" /#:12 /u /Fno-end ";
  EXPECT_TRUE(p.HasOption("/L:"));
  EXPECT_TRUE(p.HasOption(" /U"));
  EXPECT_FALSE(p.HasOption(" /Q"));
  EXPECT_EQ(p.OptionWord("/L:", 6), "NewsXY");   // six characters, case kept
  EXPECT_EQ(p.OptionWord("/#:", 6), "12");       // cut at the blank
  EXPECT_EQ(p.OptionWord("/X:", 6), "");         // absent
  EXPECT_EQ(p.OptionQuoted("/T\"", 30), "Board moves");
  // Without a closing quote the value runs to the end, trailing blank included.
  EXPECT_EQ(p.OptionQuoted("/F", 30), "no-end ");
  EXPECT_EQ(p.OptionQuoted("/F", 3), "no-");
  p.OptionText = " ";
  EXPECT_FALSE(p.HasOption("/L:"));
  EXPECT_EQ(p.OptionWord("/L:", 6), "");
}

TEST(ProgramStateTest, TakenFromTheProgramPathAndTheHostConfiguration) {
  fixture::HostDescription h;
  h.SysopName = std::string(40, 'S');
  h.TextDir = "C:\\RG\\TEXT\\";
  h.LogDir = "C:\\RG\\" + std::string(120, 'L');
  ProgramState p;
  p.Host.Config.bytes = fixture::ConfigRecord(h);
  p.params = {"C:\\DOORS\\NEWS\\KORVEL.EXE", "READ"};
  p.DataBaseName = "OTHER";
  p.SysopSecurity = 1;
  TakeProgramDir(p);
  TakeHostConfig(p);
  EXPECT_EQ(p.ProgramDir, "C:\\DOORS\\NEWS\\");
  EXPECT_EQ(p.HostSysopName, std::string(30, 'S'));
  EXPECT_EQ(p.TextDir, "C:\\RG\\TEXT\\");
  EXPECT_EQ(p.LogDir, ("C:\\RG\\" + std::string(120, 'L')).substr(0, 100));
  EXPECT_EQ(p.DataBaseName, "KORVEL");
  EXPECT_EQ(p.SysopSecurity, 250);
  // KORVEL_DIR names the news directory wherever the program is.
  setenv("KORVEL_DIR", "/srv/bbs/doors/news", 1);
  TakeProgramDir(p);
  EXPECT_EQ(p.ProgramDir, "/srv/bbs/doors/news/");
  unsetenv("KORVEL_DIR");
}

class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TextScreen& s = platform::Screen();
    s.SetWindow(1, 1, 80, 25);
    platform::ConsoleSetAttr(7);
    s.ClearWindow();
  }
  static const platform::Cell& At(int col, int row) { return platform::Screen().At(col, row); }
};

TEST_F(ConsoleScreen, PipeCodesColourTheConsoleAndNewlinesEndWithOneReturn) {
  LocalPipeLine("|14Hello|07", 1);
  for (int col = 1; col <= 5; ++col) {
    EXPECT_EQ(At(col, 1).ch, static_cast<uint8_t>("Hello"[col - 1]));
    EXPECT_EQ(At(col, 1).attr, 14);
  }
  EXPECT_EQ(platform::ConsoleAttr(), 7);
  EXPECT_EQ(platform::Screen().CursorRow(), 2);
  EXPECT_EQ(platform::Screen().CursorCol(), 1);

  LocalPipeLine("ab", 3);  // three line feeds, then one carriage return
  EXPECT_EQ(platform::Screen().CursorRow(), 5);
  EXPECT_EQ(platform::Screen().CursorCol(), 1);
}

TEST_F(ConsoleScreen, ColourNumbersFollowTheForegroundAndBackgroundRules) {
  struct Case {
    uint8_t before;
    const char* code;
    uint8_t after;
  };
  const Case cases[] = {
      {0x07, "|12", 0x0C},  // foreground
      {0x9E, "|03", 0x13},  // foreground switches blink off, keeps background
      {0x07, "|17", 0x17},  // background 1
      {0x8E, "|20", 0xCE},  // background 4, foreground and blink kept
      {0x07, "|99", 0x37},  // any other number: background number mod 8
      {0x1E, "|ab", 0x10},  // not a number counts as 0: black foreground
      {0x1E, "|7", 0x17},   // a code cut by the end of the text
  };
  for (const Case& c : cases) {
    platform::ConsoleSetAttr(c.before);
    LocalPipeLine(c.code, 0);
    EXPECT_EQ(platform::ConsoleAttr(), c.after) << c.code;
  }
  // The three characters of a code vanish; a lone "|" at the end is one too.
  SetUp();
  LocalPipeLine("a|12b|", 0);
  EXPECT_EQ(At(1, 1).ch, 'a');
  EXPECT_EQ(At(2, 1).ch, 'b');
  EXPECT_EQ(At(2, 1).attr, 0x0C);
  EXPECT_EQ(At(3, 1).ch, ' ');
}

TEST_F(ConsoleScreen, FailureBlockShowsTheScreenWithTheCursorMarked) {
  platform::Screen().Write("first row   ");  // trailing blanks are dropped
  // Characters 255 and 0 at the end of a row are trimmed like blanks.
  platform::Screen().VideoWrite(4, 3, std::string("x\xFF\0", 3), 7);
  platform::Screen().GotoXY(2, 3);

  platform::ExitState failure;
  failure.exitCode = failure.errorCode = 101;
  failure.errorSeg = 0x1A2B;
  failure.errorOfs = 0x00FF;
  std::string block = FailureBlock(failure, "Cannot write /news/KORVEL.DAT: No space left on device");
  std::string expectedHead =
      "\r\n**> Runtime error #101, @ location 1A2B:00FF\r\n"
      "Cannot write /news/KORVEL.DAT: No space left on device.\r\n" +
      std::string(30, '-') + "*)> Screen Image <(*" + std::string(30, '-') + "\r\n";
  ASSERT_EQ(block.substr(0, expectedHead.size()), expectedHead);
  std::string rows = block.substr(expectedHead.size());
  std::string expectedRows = "first row\r\n\r\n \xB2 x\r\n";
  for (int row = 4; row <= 25; ++row) expectedRows += "\r\n";
  expectedRows += std::string(28, '-') + "*)> End Screen Image <(*" + std::string(28, '-') + "\r\n";
  EXPECT_EQ(rows, expectedRows);
}

// The plain line is what the ending said; a failure that said nothing gets
// what its number means; a run that neither failed nor refused, none.
TEST(PlainFailureLine, IsTheEndingsOwnElseWhatTheFailureNumberMeans) {
  platform::ExitState refused;
  refused.exitCode = 11;
  std::snprintf(refused.why, sizeof refused.why, "%s", "Cannot use /news/KORVEL.CFG: it is damaged");
  EXPECT_EQ(PlainFailureLine(refused), "Cannot use /news/KORVEL.CFG: it is damaged");
  EXPECT_NE(FailureBlock(refused, PlainFailureLine(refused))
                .find("\r\n**> Ended with exit code 11\r\nCannot use /news/KORVEL.CFG: it is damaged.\r\n"),
            std::string::npos);

  platform::ExitState fault;
  fault.exitCode = fault.errorCode = 216;
  fault.errorSeg = 0xFFFF;
  fault.errorOfs = 0x0010;
  EXPECT_EQ(PlainFailureLine(fault), "Runtime error 216 (a memory fault) at FFFF:0010");

  platform::ExitState nothingFound;
  nothingFound.exitCode = 1;  // EXPORT found nothing: no failure
  EXPECT_EQ(PlainFailureLine(nothingFound), "");
}

}  // namespace
}  // namespace korvel
