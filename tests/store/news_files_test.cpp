/*
 * Checks the functions that work on the news files as files: the names made from program directory
 * and data base name, the reading, appending and overwriting of index records, and the test for
 * whether a path is one of those files. Each test sets up its files in the StoreDir directory
 * first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/os/dos_file.h"
#include "store/news_files.h"
#include "store_fixture.h"

namespace korvel {
namespace {

using testing::StoreDir;

class NewsFilesTest : public StoreDir {};

TEST_F(NewsFilesTest, NamesFollowProgramAndDataBaseName) {
  UseDataBaseName("SPORTS");
  EXPECT_EQ(files_.IndexFileName(), dir_ + "/SPORTS.IDX");
  EXPECT_EQ(files_.DataFileName(), dir_ + "/SPORTS.DAT");
  EXPECT_EQ(files_.ConfigFileName(), dir_ + "/KORVEL.CFG");
}

// The index has 450 bytes, so two whole records of 200. The append goes to byte 400, over the torn
// 50, and the file ends at 600, not 650.
TEST_F(NewsFilesTest, PartialLastRecordIsIgnoredAndOverwritten) {
  NewsIndexRecord a, b, c;
  a.SetTitle("first");
  b.SetTitle("second");
  c.SetTitle("appended");
  std::string bytes(reinterpret_cast<const char*>(a.bytes.data()), 200);
  bytes.append(reinterpret_cast<const char*>(b.bytes.data()), 200);
  bytes.append(50, 'x');  // torn tail
  WriteFile("KORVEL.IDX", bytes);

  platform::DosFile index;
  index.Open(files_.IndexFileName(), platform::mode::kReadWriteDenyNone);
  EXPECT_EQ(RecordCount(index), 2);
  NewsIndexRecord got;
  ReadRecord(index, 1, got);
  EXPECT_EQ(got.Title(), "second");
  AppendRecord(index, c);
  EXPECT_EQ(RecordCount(index), 3);
  ReadRecord(index, 2, got);
  EXPECT_EQ(got.Title(), "appended");
  WriteRecord(index, 0, c);
  ReadRecord(index, 0, got);
  EXPECT_EQ(got.Title(), "appended");
  index.Close();
  EXPECT_EQ(ReadFile("KORVEL.IDX").size(), 600u);
}

TEST_F(NewsFilesTest, TheNewsFilesAreKnownByNameAndAsTheSameFile) {
  WriteFile("KORVEL.IDX", "");
  WriteFile("OTHER.TXT", "");
  ::mkdir(Path("SUB").c_str(), 0755);
  ::link(Path("KORVEL.IDX").c_str(), Path("SUB/LINKED.TXT").c_str());
  ::symlink(Path("KORVEL.IDX").c_str(), Path("SUB/POINTER.TXT").c_str());
  // Of these names only KORVEL.IDX exists in the directory, so the others are known by name, in
  // any case of letters. The hard link shares neither name nor directory and can only be known as
  // the same file.
  for (const char* name : {"KORVEL.IDX", "korvel.dat", "KORVEL.CFG", "KORVEL.LCK", "KORVEL.PCK", "Korvel.Pda",
                           "KORVEL.PID", "KORVEL.MRK", "SUB/../KORVEL.IDX", "SUB/LINKED.TXT", "SUB/POINTER.TXT"})
    EXPECT_TRUE(IsNewsFile(files_, Path(name))) << name;
  // The right name in another directory is not enough, whether that directory exists or not.
  for (const char* name : {"OTHER.TXT", "KORVEL.TXT", "SUB/KORVEL.IDX", "NOWHERE/KORVEL.IDX"})
    EXPECT_FALSE(IsNewsFile(files_, Path(name))) << name;
}

}  // namespace
}  // namespace korvel
