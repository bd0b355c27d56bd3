// A reader's pair of index and data file: one store for the whole run,
// whatever packs and posts happen meanwhile.
#include "store/news_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/item_text_reader.h"
#include "store/news_files.h"
#include "store/pack.h"
#include "store/seal.h"
#include "store/text_store.h"
#include "store_fixture.h"

namespace korvel {
namespace {

using testing::StoreDir;

class NewsSnapshotTest : public StoreDir {
 protected:
  void SetUp() override {
    StoreDir::SetUp();
    WriteFile("KORVEL.IDX", "");
    WriteFile("KORVEL.DAT", "");
  }
  // Items 0 to 5, each text naming its item; 0 and 2 marked deleted.
  void SixItems() {
    for (int n = 0; n < 6; ++n) Save("Item " + std::to_string(n), n == 0 || n == 2);
  }
  void Save(const std::string& title, bool deleted = false) {
    NewsIndexRecord rec;
    rec.SetTitle(title);
    rec.SetPostDate("11/01/93");
    int32_t n = StoreItemBytes(files_, rec, "This is " + title + ".\r\n" + title + " again.\r\n", -1);
    if (deleted) {
      rec.SetDeleted(true);
      platform::DosFile index;
      index.Open(files_.IndexFileName(), platform::mode::kReadWriteDenyNone);
      WriteRecord(index, n, rec);
      index.Close();
    }
  }
  // Title and text of record n as a reader of the store sees them.
  static std::string Shown(NewsSnapshot& store, int32_t n) {
    NewsIndexRecord rec;
    store.ReadRecord(n, rec);
    ItemTextReader reader(store);
    reader.Open(rec);
    std::string shown = rec.Title() + ":", line;
    while (reader.NextLine(line)) shown += " " + line;
    return shown;
  }
};

TEST_F(NewsSnapshotTest, AReaderKeepsItsStoreAcrossAPack) {
  SixItems();
  NewsSnapshot before(files_);
  before.Open();
  PackNews(files_);
  NewsSnapshot after(files_);
  after.Open();
  ASSERT_EQ(before.RecordCount(), 6);
  ASSERT_EQ(after.RecordCount(), 4);
  for (int32_t n = 0; n < 6; ++n) {
    const std::string item = "Item " + std::to_string(n);
    EXPECT_EQ(Shown(before, n), item + ": This is " + item + ". " + item + " again.");
  }
  EXPECT_EQ(Shown(after, 1), "Item 3: This is Item 3. Item 3 again.");
  EXPECT_FALSE(after.HasRecord(4));
  EXPECT_TRUE(before.HasRecord(5));
  // A post after both opened goes to the new files only.
  Save("Item 6");
  EXPECT_EQ(before.RecordCount(), 6);
  ASSERT_EQ(after.RecordCount(), 5);
  EXPECT_EQ(Shown(after, 4), "Item 6: This is Item 6. Item 6 again.");
}

TEST_F(NewsSnapshotTest, OpeningFinishesAPackThatDiedMovingItsFilesIn) {
  // Between its two renames: the data file is already the packed one, the
  // index still the old one. That pair must never be read.
  SixItems();
  const std::string oldIndex = ReadFile("KORVEL.IDX"), oldData = ReadFile("KORVEL.DAT");
  PackNews(files_);
  const std::string newIndex = ReadFile("KORVEL.IDX");
  WriteFile("KORVEL.IDX", oldIndex);
  WriteFile("KORVEL.PID", newIndex);
  WriteFile("KORVEL.PCK", "");
  NewsSnapshot store(files_);
  store.Open();
  ASSERT_EQ(store.RecordCount(), 4);
  EXPECT_EQ(Shown(store, 0), "Item 1: This is Item 1. Item 1 again.");
  EXPECT_EQ(Shown(store, 3), "Item 5: This is Item 5. Item 5 again.");
  EXPECT_FALSE(std::filesystem::exists(Path("KORVEL.PCK")));
  EXPECT_FALSE(std::filesystem::exists(Path("KORVEL.PID")));
}

}  // namespace
}  // namespace korvel
