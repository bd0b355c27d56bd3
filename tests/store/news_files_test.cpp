#include <gtest/gtest.h>

#include <string>

#include "platform/dos_file.h"
#include "store/news_files.h"
#include "store_fixture.h"

namespace korvel {
namespace {

using testing::StoreDir;

class NewsFilesTest : public StoreDir {};

TEST_F(NewsFilesTest, NamesFollowProgramAndDataBaseName) {
  UseDataBaseName("SPORTS");
  EXPECT_EQ(IndexFileName(), dir_ + "/SPORTS.IDX");
  EXPECT_EQ(DataFileName(), dir_ + "/SPORTS.DAT");
  EXPECT_EQ(ConfigFileName(), dir_ + "/KORVEL.CFG");
}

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
  index.Open(IndexFileName(), platform::mode::kReadWriteDenyNone);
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

}  // namespace
}  // namespace korvel
