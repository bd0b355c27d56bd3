// Records changed in place by EDIT: written back and moved only while the
// index still holds what was read, copied byte for byte.
#include "store/record_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/news_files.h"
#include "store/seal.h"
#include "store/text_store.h"
#include "korvel_host.h"
#include "store_fixture.h"

namespace korvel {
namespace {

using testing::StoreDir;

class RecordUpdateTest : public StoreDir {
 protected:
  // Items titled "0" to "5", each with its text; behind each title stay
  // characters of a longer one, as an older writer left them (sealed with
  // them), which a copy must keep.
  void SetUp() override {
    StoreDir::SetUp();
    WriteFile("KORVEL.IDX", "");
    WriteFile("KORVEL.DAT", "");
    for (int i = 0; i < 6; ++i) {
      NewsIndexRecord rec;
      rec.SetTitle(std::to_string(i));
      StoreItemBytes(files_, rec, "text " + std::to_string(i) + "\r\n", -1);
    }
    std::string index;
    for (NewsIndexRecord rec : Index()) {
      std::fill(rec.bytes.begin() + 17, rec.bytes.begin() + 21, 'x');
      ApplySeal(rec);
      index.append(reinterpret_cast<const char*>(rec.bytes.data()), NewsIndexRecord::kSize);
    }
    WriteFile("KORVEL.IDX", index);
  }
  std::vector<NewsIndexRecord> Index() const { return testing::Records(ReadFile("KORVEL.IDX")); }
  std::string Order() const {
    std::string order;
    for (const NewsIndexRecord& rec : Index()) order += rec.Title();
    return order;
  }
};

TEST_F(RecordUpdateTest, AMovePutsTheItemInFrontOfTheTargetByteForByte) {
  struct Case {
    int from, before;
    const char* order;
  };
  const Case cases[] = {
      {5, 2, "015234"}, {2, 5, "013425"}, {2, 3, "012345"}, {2, 2, "012345"},
      {0, 5, "123405"}, {5, 0, "501234"}, {4, 5, "012345"}, {1, 0, "102345"},
  };
  const std::vector<NewsIndexRecord> original = Index();
  const std::string originalBytes = ReadFile("KORVEL.IDX");
  for (const Case& c : cases) {
    WriteFile("KORVEL.IDX", originalBytes);
    EXPECT_TRUE(MoveRecord(files_, c.from, c.before, original[static_cast<size_t>(c.from)],
                           original[static_cast<size_t>(c.before)]))
        << c.from << " to " << c.before;
    EXPECT_EQ(Order(), c.order) << c.from << " to " << c.before;
    for (const NewsIndexRecord& rec : Index()) {
      // Every record is one of the originals, whole, its seal still good.
      const NewsIndexRecord& was = original[static_cast<size_t>(rec.Title()[0] - '0')];
      EXPECT_EQ(rec.bytes, was.bytes) << rec.Title();
      EXPECT_TRUE(CheckSeal(rec)) << rec.Title();
    }
  }
}

TEST_F(RecordUpdateTest, NothingMovesWhenEitherEndWasChangedMeanwhile) {
  const std::vector<NewsIndexRecord> read = Index();
  // Another node rewrote the item to be moved.
  NewsIndexRecord rec = read[4];
  rec.SetTitle("4 new");
  StoreItemBytes(files_, rec, "new text of 4\r\n", 4);
  std::string before = ReadFile("KORVEL.IDX");
  EXPECT_FALSE(MoveRecord(files_, 4, 1, read[4], read[1]));
  EXPECT_EQ(ReadFile("KORVEL.IDX"), before);
  // A pack dropped the first item: position 1 holds another record now.
  const std::vector<NewsIndexRecord> now = Index();
  std::string packed;
  for (size_t i = 1; i < now.size(); ++i)
    packed.append(reinterpret_cast<const char*>(now[i].bytes.data()), NewsIndexRecord::kSize);
  WriteFile("KORVEL.IDX", packed);
  EXPECT_FALSE(MoveRecord(files_, 0, 3, now[1], now[3]));
  EXPECT_FALSE(MoveRecord(files_, 1, 4, now[2], now[4]));
  EXPECT_EQ(ReadFile("KORVEL.IDX"), packed);
}

TEST_F(RecordUpdateTest, ARewriteOnlyOverTheRecordThatWasRead) {
  const std::vector<NewsIndexRecord> read = Index();
  NewsIndexRecord changed = read[2];
  changed.SetTitle("2 edited");
  changed.SetDeleted(true);
  ApplySeal(changed);
  EXPECT_TRUE(RewriteRecord(files_, 2, read[2], changed));
  EXPECT_EQ(Index()[2].bytes, changed.bytes);
  // What was read before that rewrite no longer stands there.
  const std::string before = ReadFile("KORVEL.IDX");
  EXPECT_FALSE(RewriteRecord(files_, 2, read[2], read[2]));
  // Nor past the end of the index, as after a pack that dropped items.
  EXPECT_FALSE(RewriteRecord(files_, 6, read[5], read[5]));
  EXPECT_EQ(ReadFile("KORVEL.IDX"), before);
}

TEST_F(RecordUpdateTest, ATextSavedOverAnItemOnlyWhileItIsThere) {
  const std::vector<NewsIndexRecord> read = Index();
  const std::string index = ReadFile("KORVEL.IDX"), data = ReadFile("KORVEL.DAT");
  NewsIndexRecord stale = read[3];
  stale.SetTextLength(stale.TextLength() + 1);
  NewsIndexRecord rec = read[3];
  EXPECT_EQ(StoreItemBytes(files_, rec, "refused\r\n", 3, &stale), -1);
  EXPECT_EQ(ReadFile("KORVEL.IDX"), index);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), data);
  EXPECT_EQ(StoreItemBytes(files_, rec, "taken\r\n", 3, &read[3]), 3);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), data + "taken\r\n");
  EXPECT_EQ(Order(), "012345");
}

}  // namespace
}  // namespace korvel
