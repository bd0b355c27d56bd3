// The drop files, line by line, from the session's values.
#include "comm/program_drop_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/session.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Each test changes session values if it needs to, lets a writer turn them into a file below dir_,
// and reads that file back with Lines. No caller line is involved.
class ProgramDropFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the assignments so that they stand. The link test also relies on NodeDorinfo
    // being off again after another test has set it.
    InitDoorUnit();
    Session& s = Sess();
    s.Caller.UserName = "Jo Ann Smith";
    s.Caller.SecurityLevel = 50;
    s.Caller.TimesOn = 12;
    s.Caller.LastCallDate = "11/01/93";
    // One second short of an hour shows the rounding: 3599 / 60 is written as 59 minutes, not 60.
    s.Caller.SecondsLeft = 3599;
    s.Caller.UserNumber = 7;
    s.ComPort = 2;
    // Differs from ConnectSpeed on purpose of the check: both files must show 14400, the connect
    // speed, and not this value.
    s.ComSpeed = 38400;
    s.ConnectSpeed = 14400;
    s.NodeNumber = 3;
    s.Emulation = 1;
  }

  // The file's lines; each must end in CR LF.
  std::vector<std::string> Lines(const std::string& name) {
    std::ifstream in(dir_ + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    std::string all = text.str();
    size_t at = 0;
    while (at < all.size()) {
      const size_t end = all.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF in " << name;
      // Leaving the loop is necessary: npos + 2 wraps round to 1, and the loop would read the same
      // text over and over.
      if (end == std::string::npos) break;
      lines.push_back(all.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  testing::ScratchDir scratch_{"drop"};
  // Ends in a slash because file names are appended to it directly.
  const std::string dir_ = scratch_.Path() + "/";
};

TEST_F(ProgramDropFilesTest, DoorSysHasItsThirtyOneLines) {
  WriteDoorSys(dir_);
  const std::vector<std::string> want = {
      "COM2:", "14400", "8", "3", "N", "Y", "Y", "Y", "Y", "Jo Ann Smith", "", "000-000-0000", "000-000-0000",
      "", "50", "12", "11/01/93", "3599", "59", "GR", "25", "N", "1234567", "1", "12/31/99", "7", "X", "0", "0",
      "0", "999999"};
  EXPECT_EQ(Lines("DOOR.SYS"), want);
  EXPECT_EQ(Sess().LastError, 0);
}

TEST_F(ProgramDropFilesTest, DorinfoHasItsThirteenLinesWithTheNamesSplit) {
  WriteDorinfo(dir_);
  // The name is put in capitals and split at its first blank, so "Jo Ann Smith" becomes "JO" and
  // "ANN SMITH".
  const std::vector<std::string> want = {"",   "SYSOP", "",   "COM2", "14400 BAUD,N,8,1", "0", "JO",
                                         "ANN SMITH", "", "1",    "50",   "59",               "-1"};
  EXPECT_EQ(Lines("DORINFO1.DEF"), want);
  // The node number, 3, now goes into the file name; before, the name had a 1 although the node
  // was the same.
  Sess().NodeDorinfo = true;
  Sess().Caller.UserName = "Cher";
  WriteDorinfo(dir_);
  const std::vector<std::string> byNode = Lines("DORINFO3.DEF");
  ASSERT_EQ(byNode.size(), 13u);
  EXPECT_EQ(byNode[6], "CHER");
  // A name of one word still gets its empty second line, which keeps the count at 13.
  EXPECT_EQ(byNode[7], "");
}

TEST_F(ProgramDropFilesTest, LocalAvatarSessionAndTheGraphicsLines) {
  // A speed of 0 marks a local session: both files give COM0 although ComPort is still 2.
  Sess().ComSpeed = 0;
  Sess().Emulation = 2;
  WriteDoorSys(dir_);
  WriteDorinfo(dir_);
  const std::vector<std::string> doorSys = Lines("DOOR.SYS"), dorinfo = Lines("DORINFO1.DEF");
  // Stops the test before the indexing below could run past a short list.
  ASSERT_EQ(doorSys.size(), 31u);
  ASSERT_EQ(dorinfo.size(), 13u);
  EXPECT_EQ(doorSys[0], "COM0:");
  // DOOR.SYS writes NG for emulation 2 and GR for 1, while DORINFO gives the number itself.
  EXPECT_EQ(doorSys[19], "NG");
  EXPECT_EQ(dorinfo[3], "COM0");
  EXPECT_EQ(dorinfo[9], "2");
}

// An existing file is replaced; a link in the file's place is not followed
// (the file it points to stays as it was) and the writer reports 9.
TEST_F(ProgramDropFilesTest, ReplacesAFileButNeverWritesThroughALink) {
  // The temporary stream closes at the end of the statement, so the old text is on disk before the
  // writer starts.
  std::ofstream(dir_ + "DOOR.SYS") << "old contents that are longer than the new file ever is, by far, ...";
  WriteDoorSys(dir_);
  EXPECT_EQ(Lines("DOOR.SYS").size(), 31u);
  const std::string target = dir_ + "precious";
  std::ofstream(target) << "keep";
  // Takes the name WriteDorinfo uses while NodeDorinfo is off, so the writer meets the link
  // itself.
  ASSERT_EQ(symlink(target.c_str(), (dir_ + "DORINFO1.DEF").c_str()), 0);
  WriteDorinfo(dir_);
  EXPECT_EQ(Sess().LastError, 9);
  std::ifstream in(target);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep");
}

}  // namespace
}  // namespace korvel
