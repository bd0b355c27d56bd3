// An installation upgrading from the oldest data format: convfmt2, then
// convfmt3, then the door exports what the converted files hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/door_process.h"

namespace korvel::testing {
namespace {

TEST(ConvertRoundTrip, OldNewsFileIsExportedWithItsCodesReplaced) {
  TempBbs bbs;
  bbs.PrimeStore();
  bbs.WriteProgramFile("OLDNWS.DAT",
                       "^BEGIN^\r\n"
                       "\x01\x02\x0E\r\n"
                       "2449298\r\n"
                       "SysOp\r\n"
                       "^BHello @F, dear @R!\r\n"
                       ";A\r\n"
                       "^END^\r\n"
                       "^BEGIN^\r\n"
                       "\r\n"
                       "2449297\r\n"
                       "Editor\r\n"
                       "Press ;A to agree\r\n"
                       "^END^\r\n");
  RunResult two = bbs.RunTool(BinDir() + "/convfmt2", {"OLDNWS"}, "Y");
  ASSERT_EQ(two.ExitCode, 0) << two.Out << two.Err;
  RunResult three = bbs.RunTool(BinDir() + "/convfmt3", {"OLDNWS.DAT"}, "Y");
  ASSERT_EQ(three.ExitCode, 0) << three.Out << three.Err;

  // /L: keeps six characters of a name, hence OLDNWS.
  // The non-specific TTY user is "User" and has never called since 1980, so
  // every converted item is new to him.
  RunResult plain = bbs.Run({"EXPORT", "-1", "OUT", "/L:OLDNWS", "/X"});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Out << plain.Err;
  std::string text = bbs.ReadProgramFile("OUT.ASC");
  EXPECT_NE(text.find("\r\nHello User, dear User!\r\n"), std::string::npos) << Visible(text);
  EXPECT_NE(text.find("\r\nPress ;A to agree\r\n"), std::string::npos) << Visible(text);
  EXPECT_EQ(text.find("VERIFY"), std::string::npos) << Visible(text);
  EXPECT_EQ(text.find('|'), std::string::npos) << Visible(text);
  EXPECT_NE(text.find("From: SysOp"), std::string::npos) << Visible(text);
  EXPECT_NE(text.find("From: Editor"), std::string::npos) << Visible(text);
  EXPECT_NE(plain.Out.find("Exported: 2"), std::string::npos) << plain.Out;

  // In ANSI the 2.20 colour ^B arrives as green: |03 before the text, then |02.
  RunResult ansi = bbs.Run({"EXPORT", "-2", "OUT", "/L:OLDNWS", "/X"});
  ASSERT_EQ(ansi.ExitCode, 0) << ansi.Out << ansi.Err;
  std::string coloured = bbs.ReadProgramFile("OUT.ANS");
  EXPECT_NE(coloured.find("\x1b[0;36;40m\x1b[0;32;40mHello User, dear User!\r\n"),
            std::string::npos)
      << Visible(coloured);
}

}  // namespace
}  // namespace korvel::testing
