// Counting a download in the host's file areas, as FBASES.DAT and the .DIR
// lists of the fixture builder hold them.
#include "host/download.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/host_fixture.h"
#include "host/host_files.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using fixture::AreaDescription;
using fixture::DirEntry;

class CountDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Schemes = {fixture::SchemeDescription{}};
    AreaDescription games;
    games.DirBaseName = "GAMES";
    games.FileDir = "c:\\files\\games";  // case and the trailing backslash do not matter
    games.DirInFileDir = true;
    games.Files = {{"OTHER.ZIP", 1}, {"abc.zip   ", 9}, {"  abc.zip", 4}, {"ABC.ZIP", 30}};
    AreaDescription text;
    text.DirBaseName = "TEXT";
    text.FileDir = "C:\\FILES\\TEXT\\";
    text.Files = {{std::string("\xFF\0 read.me", 10), 2}, {"NOTES.TXT", 7, true}};
    AreaDescription lost;
    lost.DirBaseName = "LOST";
    lost.FileDir = "C:\\FILES\\LOST\\";
    host_.Areas = {games, text, lost};
    ASSERT_EQ(fixture::WriteHost(host_, root_), "");
    fs::remove(root_ + "/RG/DATA/LOST.DIR");
    fixture::ApplyHostEnvironment(host_, root_);
    LoadHostConfig(values_);
  }

  std::vector<uint8_t> Entry(const std::string& list, size_t n) const {
    return fixture::ReadRecord(root_ + list, fixture::kDirEntrySize, n);
  }
  uint16_t Count(const std::string& list, size_t n) const { return fixture::Word16At(Entry(list, n), 76); }

  // The data directory the host's configuration names.
  std::string DataDir() const { return values_.Config.DataDir(); }

  testing::ScratchDir scratch_{"count"};
  const std::string root_ = scratch_.Path();
  fixture::HostDescription host_;
  HostValues values_;
};

TEST(PaddedFileNameTest, TheFormTheHostStores) {
  EXPECT_EQ(PaddedFileName("ABC.ZIP"), "ABC     .ZIP");
  EXPECT_EQ(PaddedFileName("ABCDEFGH.Z"), "ABCDEFGH.Z");
  EXPECT_EQ(PaddedFileName("README"), "");
  EXPECT_EQ(PaddedFileName("LONGERNAME.ZIP"), "");
  EXPECT_EQ(PaddedFileName("A.TAR.GZ"), "");
  EXPECT_EQ(fixture::PaddedName("ABC.ZIP"), PaddedFileName("ABC.ZIP"));
}

// The first entry of the name counts: leading blanks, 0 and 255 are
// skipped, trailing blanks are not; the padded form matches too.
TEST_F(CountDownloadTest, TheFirstEntryOfTheNameInTheFilesAreaIsCounted) {
  const std::vector<uint8_t> before = Entry("/files/games/GAMES.DIR", 2);
  EXPECT_TRUE(CountDownload(DataDir(), "C:\\FILES\\GAMES\\ABC.ZIP"));
  EXPECT_EQ(Count("/files/games/GAMES.DIR", 1), 9);   // "abc.zip   " does not match
  EXPECT_EQ(Count("/files/games/GAMES.DIR", 2), 5);   // "  abc.zip" does
  EXPECT_EQ(Count("/files/games/GAMES.DIR", 3), 30);  // only the first counts
  std::vector<uint8_t> after = Entry("/files/games/GAMES.DIR", 2);
  after[76] = before[76];
  EXPECT_EQ(after, before) << "the rest of the record is written back as it was";

  // Either separator; the list in DataDir; a name after 255, 0 and a blank.
  EXPECT_TRUE(CountDownload(DataDir(), "c:/files/text/READ.ME"));
  EXPECT_EQ(Count("/RG/DATA/TEXT.DIR", 0), 3);
  EXPECT_TRUE(CountDownload(DataDir(), "C:\\FILES\\TEXT\\NOTES.TXT"));
  EXPECT_EQ(fixture::CountedAt(Entry("/RG/DATA/TEXT.DIR", 1), 0), "NOTES   .TXT");
  EXPECT_EQ(Count("/RG/DATA/TEXT.DIR", 1), 8);
}

TEST_F(CountDownloadTest, AFileInNoAreaOrNoListIsNotCounted) {
  EXPECT_FALSE(CountDownload(DataDir(), "C:\\FILES\\GAMES\\NONE.ZIP"));
  EXPECT_FALSE(CountDownload(DataDir(), "C:\\ELSEWHERE\\ABC.ZIP"));
  EXPECT_FALSE(CountDownload(DataDir(), "C:\\FILES\\LOST\\ABC.ZIP"));  // its .DIR list is missing
  EXPECT_FALSE(CountDownload(DataDir(), "ABC.ZIP"));
  EXPECT_EQ(Count("/files/games/GAMES.DIR", 2), 4);
}

// Nodes counting the same file at once: every count is kept.
TEST_F(CountDownloadTest, TwoNodesCountingAtOnceBothCount) {
  constexpr int kEach = 200;
  pid_t nodes[2];
  for (pid_t& pid : nodes) {
    pid = fork();
    if (pid == 0) {
      bool all = true;
      for (int i = 0; i < kEach; ++i) all = CountDownload(DataDir(), "C:\\FILES\\GAMES\\OTHER.ZIP") && all;
      _exit(all ? 0 : 1);
    }
  }
  for (pid_t pid : nodes) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Count("/files/games/GAMES.DIR", 0), 1 + 2 * kEach);
}

}  // namespace
}  // namespace korvel
