/*
 * Tests the DOS style of file search on a Linux directory. WildcardMatch is tried alone on pattern
 * and name pairs; FindAll and FindFirst then run over a small tree that SetUp builds and maps to
 * drive D through KORVEL_DRIVE_D. The names are close to each other on purpose, so that the
 * attribute mask, the hidden dot and the letter case decide what is found.
 */
#include "platform/os/dir_search.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(WildcardMatchTest, DosEightThreeRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"KORVEL1.*", "KORVEL1.ANS", true},
      {"KORVEL1.*", "KORVEL1", true},
      {"KORVEL1.*", "korvel1.avt", true},
      {"KORVEL1.*", "KORVEL10.ANS", false},
      {"*.ANS", "news.ans", true},
      {"*.ANS", "NEWS.ASC", false},
      {"*.ANS", "NEWS", false},
      {"NEWS????.ASC", "NEWS1106.ASC", true},
      {"NEWS????.ASC", "NEWS116.ASC", true},  // "?" takes nothing at the end of a part
      {"NEWS????.ASC", "NEWS11060.ASC", false},
      {"N?WS.ASC", "NWS.ASC", false},          // ...but not in the middle
      {"KORVEL.A?", "KORVEL.A", true},
      {"K*X.ANS", "KORVEL.ANS", true},         // what follows "*" in a part is ignored
      {"*.*", "README", true},
      {"*.*", "korvel.tar.gz", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"KORVEL.", "KORVEL", true},
      {"KORVEL.IDX", "korvel.idx", true},
      {"KORVEL.IDX", "KORVEL.ID", false},
      {"*.*", ".", false},
      {"*.*", "..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This directory fits KORVEL1.* just as the files do, so only the mask can keep it out. The
    // call also makes Text, which the writes below need.
    fs::create_directories(root_ + "/Text/KORVEL1.DIR");
    Write("Text/KORVEL1.ANS", "0123456789");
    Write("Text/korvel1.asc", "abc");
    Write("Text/KORVEL1", "");
    Write("Text/.KORVEL1.BAK", "hidden");
    Write("Text/KORVEL2.ANS", "other");
    // Without write permission the file is to be reported as read-only.
    chmod((root_ + "/Text/korvel1.asc").c_str(), 0444);
    setenv("KORVEL_DRIVE_D", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KORVEL_DRIVE_D");
  }
  void Write(const std::string& rel, const std::string& bytes) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << bytes;
  }
  static std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const DirEntry& e : entries) names.push_back(e.name);
    return names;
  }
  testing::ScratchDir scratch_{"find"};
  const std::string root_ = scratch_.Path();
};

TEST_F(DirSearchTest, AttributeMasksSelectEntries) {
  using V = std::vector<std::string>;
  // 0x21 leaves out the directory and the dot file. Expected names are in byte order, capitals
  // before small letters.
  EXPECT_EQ(Names(FindAll("D:\\TEXT\\KORVEL1.*", 0x21)), (V{"KORVEL1", "KORVEL1.ANS", "korvel1.asc"}));
  // Dot files are the hidden files of Linux.
  EXPECT_TRUE(FindAll("D:\\TEXT\\*.BAK", 0x21).empty());
  EXPECT_EQ(Names(FindAll("D:\\TEXT\\*.BAK", 0x27)), (V{".KORVEL1.BAK"}));
  // 0x31 is 0x21 with 0x10 added, the bit that lets directories in beside the files.
  EXPECT_EQ(Names(FindAll("d:/text/korvel1.*", 0x31)),
            (V{"KORVEL1", "KORVEL1.ANS", "KORVEL1.DIR", "korvel1.asc"}));
  // No match and no such directory both give an empty list.
  EXPECT_TRUE(FindAll("D:\\TEXT\\NONE.*", 0x3F).empty());
  EXPECT_TRUE(FindAll("D:\\MISSING\\*.*", 0x3F).empty());
  EXPECT_FALSE(FindFirst("D:\\TEXT\\KORVEL3.ANS", 0x27).has_value());
}

TEST_F(DirSearchTest, EntryCarriesSizeAttributesPathAndStamp) {
  // 13:45:31 local time: the stamp keeps even seconds, as DOS does.
  struct tm local {};
  local.tm_year = 2025 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  // -1 lets mktime work out whether summer time applies, so the hour stays 13 in the local zone.
  local.tm_isdst = -1;
  struct timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimes((root_ + "/Text/KORVEL1.ANS").c_str(), times), 0);

  auto ans = FindFirst("D:\\TEXT\\KORVEL1.ANS", 0x21);
  ASSERT_TRUE(ans.has_value());
  EXPECT_EQ(ans->hostPath, root_ + "/Text/KORVEL1.ANS");
  EXPECT_EQ(ans->size, 10u);
  EXPECT_EQ(ans->attributes, attr::kArchive);
  EXPECT_EQ(ans->stamp.year, 2025);
  EXPECT_EQ(ans->stamp.month, 1);
  EXPECT_EQ(ans->stamp.day, 5);
  EXPECT_EQ(ans->stamp.hour, 13);
  EXPECT_EQ(ans->stamp.minute, 45);
  EXPECT_EQ(ans->stamp.second, 30);

  // The pattern is in capitals and the file is korvel1.asc, so this also tests the search without
  // regard to case.
  auto ro = FindFirst("D:\\TEXT\\KORVEL1.ASC", 0x21);
  ASSERT_TRUE(ro.has_value());
  EXPECT_EQ(ro->attributes, attr::kArchive | attr::kReadOnly);

  auto dir = FindFirst("D:\\TEXT\\KORVEL1.DIR", 0x10);
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->attributes, attr::kDirectory);
}

}  // namespace
}  // namespace korvel::platform
