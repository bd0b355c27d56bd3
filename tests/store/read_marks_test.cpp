// The read marks of drop-file callers: found by user record and BBS name,
// rewritten in place, and every node's mark kept when nodes save at once.
#include "store/read_marks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "store/store_fixture.h"

namespace korvel::testing {
namespace {

// Works on the marks file of the temporary store; no test creates it beforehand, so the first
// SaveReadMark has to.
class ReadMarksTest : public StoreDir {
 protected:
  static ReadMark Mark(const char* date, const char* time) {
    ReadMark m;
    m.Date = date;
    m.Time = time;
    return m;
  }
  bool Found(int32_t user, const std::string& bbs, ReadMark& mark) { return FindReadMark(files_, user, bbs, mark); }
};

// User and BBS name together make the key: the same user on another board, or another user on the
// same board, has a separate mark, and an empty name matches nothing. SaveReadMark returns an
// empty string on success.
TEST_F(ReadMarksTest, AMarkIsFoundByUserAndBbsAndRewrittenInPlace) {
  ReadMark m;
  EXPECT_FALSE(Found(12, "Harbor Lights", m)) << "no file yet";
  ASSERT_EQ(SaveReadMark(files_, 12, "Harbor Lights", Mark("11/06/93", "10:00")), "");
  ASSERT_EQ(SaveReadMark(files_, 12, "Other Board", Mark("11/02/93", "08:15")), "");
  ASSERT_EQ(SaveReadMark(files_, 7, "Harbor Lights", Mark("10/30/93", "23:59")), "");
  ASSERT_TRUE(Found(12, "Harbor Lights", m));
  EXPECT_EQ(m.Date, "11/06/93");
  EXPECT_EQ(m.Time, "10:00");
  ASSERT_TRUE(Found(12, "Other Board", m));
  EXPECT_EQ(m.Date, "11/02/93");
  EXPECT_FALSE(Found(13, "Harbor Lights", m));
  EXPECT_FALSE(Found(12, "", m));

  ASSERT_EQ(SaveReadMark(files_, 12, "Harbor Lights", Mark("11/07/93", "09:30")), "");
  ASSERT_TRUE(Found(12, "Harbor Lights", m));
  EXPECT_EQ(m.Time, "09:30");
  const std::string file = ReadFile("KORVEL.MRK");
  ASSERT_EQ(file.size(), 3u * 64) << "the caller's line was rewritten, not added";
  // Each line is 64 bytes: 26 for the ten-digit user, date, time and their blanks, 36 for the
  // padded name, and CR LF. "Harbor Lights" takes 13, leaving 23 blanks.
  EXPECT_EQ(file.substr(0, 64), "0000000012 11/07/93 09:30 Harbor Lights" + std::string(23, ' ') + "\r\n");
}

TEST_F(ReadMarksTest, ATornLineIsPassedOverAndAFullOneWrittenOverTheTail) {
  ASSERT_EQ(SaveReadMark(files_, 1, "Board", Mark("11/06/93", "10:00")), "");
  std::string file = ReadFile("KORVEL.MRK");
  // The first torn line is 15 characters plus 49 zero bytes, exactly one slot, so the good line
  // after it stays aligned. The last is a 14-byte tail.
  WriteFile("KORVEL.MRK", "0000000002 11/0" + std::string(49, '\0') + file + "0000000003 11/");
  ReadMark m;
  EXPECT_FALSE(Found(2, "Board", m));
  EXPECT_TRUE(Found(1, "Board", m)) << "the lines after a torn one still count";
  ASSERT_EQ(SaveReadMark(files_, 3, "Board", Mark("11/08/93", "07:00")), "");
  // The new line starts at byte 128, where the tail began; appending after the tail would give 206
  // bytes and shift the line off its slot.
  EXPECT_EQ(ReadFile("KORVEL.MRK").size(), 3u * 64);
  ASSERT_TRUE(Found(3, "Board", m));
  EXPECT_EQ(m.Date, "11/08/93");
}

// The file name follows the data base name, so a mark saved under one is not found under another.
TEST_F(ReadMarksTest, EveryDataBaseHasItsOwnMarks) {
  ASSERT_EQ(SaveReadMark(files_, 1, "Board", Mark("11/06/93", "10:00")), "");
  UseDataBaseName("SPORTS");
  ReadMark m;
  EXPECT_FALSE(Found(1, "Board", m));
  EXPECT_EQ(ReadMarksFileName(files_), dir_ + "/SPORTS.MRK");
}

// Separate processes play the nodes, all starting while no marks file exists, so creating it is
// contested as well.
TEST_F(ReadMarksTest, NodesSavingAtOnceAllLand) {
  constexpr int kNodes = 8, kRounds = 20;
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int round = 0; round < kRounds; ++round) {
        const std::string time = "10:" + std::string(round < 10 ? "0" : "") + std::to_string(round);
        if (!SaveReadMark(files_, 100 + node, "Board", Mark("11/06/93", time.c_str())).empty()) _exit(1);
      }
      // _exit ends the child without running the parent's test cleanup a second time.
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  // All children must be done before the marks are read. A child killed by a signal counts as
  // failed too.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int node = 0; node < kNodes; ++node) {
    ReadMark m;
    ASSERT_TRUE(Found(100 + node, "Board", m)) << node;
    EXPECT_EQ(m.Time, "10:19") << node;
  }
  // One line per node after 160 saves: none was lost to another node, and none was added twice.
  EXPECT_EQ(ReadFile("KORVEL.MRK").size(), static_cast<size_t>(kNodes) * 64);
}

}  // namespace
}  // namespace korvel::testing
