// The one writer of item texts: where it writes, that it puts an
// interrupted pack right first, and that a failed save leaves nothing.
#include "store/text_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/news_files.h"
#include "store/seal.h"
#include "store_fixture.h"

namespace korvel {
namespace {

using testing::StoreDir;

std::string RecordBytes(const NewsIndexRecord& rec) {
  return std::string(reinterpret_cast<const char*>(rec.bytes.data()), NewsIndexRecord::kSize);
}

class TextStoreTest : public StoreDir {
 protected:
  void SetUp() override {
    StoreDir::SetUp();
    WriteFile("KORVEL.IDX", "");
    WriteFile("KORVEL.DAT", "");
  }
  // Saves a text as a new item (or over item `position`); its number.
  int32_t Save(const std::string& title, const std::string& text, int32_t position = -1) {
    NewsIndexRecord rec;
    rec.SetTitle(title);
    return StoreItemBytes(files_, rec, text, position);
  }
  std::vector<NewsIndexRecord> Index() const {
    const std::string bytes = ReadFile("KORVEL.IDX");
    std::vector<NewsIndexRecord> out(bytes.size() / NewsIndexRecord::kSize);
    for (size_t i = 0; i < out.size(); ++i)
      std::copy_n(bytes.data() + i * NewsIndexRecord::kSize, NewsIndexRecord::kSize, out[i].bytes.data());
    return out;
  }
};

TEST_F(TextStoreTest, TextsAppendRecordsGoAfterTheLastWholeOne) {
  EXPECT_EQ(Save("A", "text of A\r\n"), 0);
  WriteFile("KORVEL.IDX", ReadFile("KORVEL.IDX") + std::string(60, 'x'));  // torn tail
  EXPECT_EQ(Save("B", "text of B\r\n"), 1);
  EXPECT_EQ(Save("A again", "new text of A\r\n", 0), 0);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), "text of A\r\ntext of B\r\nnew text of A\r\n");
  std::vector<NewsIndexRecord> index = Index();
  ASSERT_EQ(ReadFile("KORVEL.IDX").size(), 2 * NewsIndexRecord::kSize);
  EXPECT_EQ(index[0].Title(), "A again");
  EXPECT_EQ(index[0].TextOffset(), 22);
  EXPECT_EQ(index[0].TextLength(), 15);
  EXPECT_EQ(index[1].Title(), "B");
  EXPECT_EQ(index[1].TextOffset(), 11);
  for (const NewsIndexRecord& rec : index) EXPECT_TRUE(CheckSeal(rec)) << rec.Title();
}

TEST_F(TextStoreTest, ASaveFinishesACommittedPackBeforeItWrites) {
  // A pack committed (marker written) and died before its renames: the save
  // must land in the packed store, or the next recovery would drop it.
  Save("A", "old text of A\r\n");
  Save("B", "old text of B\r\n");
  NewsIndexRecord packed = Index()[1];
  packed.SetTextOffset(0);
  ApplySeal(packed);
  WriteFile("KORVEL.PDA", "old text of B\r\n");
  WriteFile("KORVEL.PID", RecordBytes(packed));
  WriteFile("KORVEL.PCK", "");
  EXPECT_EQ(Save("C", "text of C\r\n"), 1);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), "old text of B\r\ntext of C\r\n");
  std::vector<NewsIndexRecord> index = Index();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].Title(), "B");
  EXPECT_EQ(index[1].Title(), "C");
  EXPECT_EQ(index[1].TextOffset(), 15);
  for (const char* leftover : {"KORVEL.PID", "KORVEL.PDA", "KORVEL.PCK"})
    EXPECT_FALSE(std::filesystem::exists(Path(leftover))) << leftover;
}

void LimitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(TextStoreTest, AFailedSaveCutsBothFilesBack) {
  Save("A", std::string(5000, 'a') + "\r\n");
  for (int i = 0; i < 40; ++i) Save("empty", "");  // an index larger than the data file
  const std::string index = ReadFile("KORVEL.IDX"), data = ReadFile("KORVEL.DAT");
  // The text runs into the size limit after several blocks.
  const std::string big(300000, 'z');
  EXPECT_EXIT((LimitFileSize(200000), Save("big", big)), ::testing::ExitedWithCode(101), "");
  // The text fits, its record does not (the index is past the limit).
  EXPECT_EXIT((LimitFileSize(static_cast<rlim_t>(index.size())), Save("small", "fits\r\n")),
              ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(ReadFile("KORVEL.IDX"), index);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), data);
  // The same source from a file that cannot be read at all.
  std::filesystem::create_directory(Path("folder"));
  NewsIndexRecord rec;
  EXPECT_EXIT(StoreItemText(files_, rec, Path("folder"), -1), ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadFile("KORVEL.IDX"), index);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), data);
}

}  // namespace
}  // namespace korvel
