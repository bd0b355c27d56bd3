// Records read while another node rewrites one in place: each one whole,
// before or after, and a record whose seal fails read again from the file
// before it counts as damaged.
#include "store/whole_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "store/seal.h"
#include "store_fixture.h"

namespace korvel {
namespace {

using testing::StoreDir;

NewsIndexRecord Sealed(const std::string& title, bool abortable) {
  NewsIndexRecord rec;
  rec.SetTitle(title);
  rec.SetPostDate("11/06/93");
  rec.SetAbortable(abortable);
  ApplySeal(rec);
  return rec;
}

std::string Bytes(const std::vector<NewsIndexRecord>& records) {
  std::string bytes;
  for (const NewsIndexRecord& rec : records)
    bytes.append(reinterpret_cast<const char*>(rec.bytes.data()), NewsIndexRecord::kSize);
  return bytes;
}

class WholeRecordsTest : public StoreDir {
 protected:
  void SetUp() override {
    StoreDir::SetUp();
    WriteFile("KORVEL.DAT", "");
  }
  // Record 2 before and after another node's EDIT toggled its setting, and
  // a read that met that rewrite half done: the head from before (the
  // setting), the tail from after (the seal).
  const NewsIndexRecord before_ = Sealed("Item 2", false), after_ = Sealed("Item 2", true);
  NewsIndexRecord Torn() const {
    NewsIndexRecord torn = before_;
    std::copy(after_.bytes.begin() + 136, after_.bytes.end(), torn.bytes.begin() + 136);
    return torn;
  }
  const NewsIndexRecord first_ = Sealed("Item 0", false), second_ = Sealed("Item 1", false);
};

TEST_F(WholeRecordsTest, ARecordIsTheOneBeforeOrAfterARewriteAndOnlyOneThatFailsTwiceIsDamaged) {
  ASSERT_FALSE(CheckSeal(Torn()));
  struct Case {
    const char* what;
    NewsIndexRecord batched;  // record 2 as the batch brought it
    NewsIndexRecord onDisk;   // record 2 in the file when it is taken out of the batch
    NewsIndexRecord taken;    // what the reader gets
    bool sound;
  };
  const Case cases[] = {
      {"a whole record from before the rewrite stands", before_, after_, before_, true},
      {"a torn one is read again and is the one after", Torn(), after_, after_, true},
      {"a torn one that is torn in the file as well fails twice", Torn(), Torn(), Torn(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("KORVEL.IDX", Bytes({first_, second_, c.batched}));
    NewsSnapshot store(files_);
    store.Open();
    NewsIndexRecord rec;
    store.ReadRecord(0, rec);  // the batch: all three records
    EXPECT_EQ(rec.bytes, first_.bytes);
    WriteFile("KORVEL.IDX", Bytes({first_, second_, c.onDisk}));
    store.ReadRecord(1, rec);
    EXPECT_EQ(rec.bytes, second_.bytes);
    EXPECT_EQ(store.ReadRecord(2, rec), c.sound) << "the seal as the read found it";
    EXPECT_EQ(rec.bytes, c.taken.bytes);
    EXPECT_EQ(CheckSeal(rec), c.sound);
    store.Close();
  }
}

TEST_F(WholeRecordsTest, ARecordReadAloneIsReadFromTheFileEveryTime) {
  WriteFile("KORVEL.IDX", Bytes({first_, second_, before_}));
  NewsSnapshot store(files_);
  store.Open();
  NewsIndexRecord rec;
  store.ReadRecord(2, rec);
  EXPECT_EQ(rec.bytes, before_.bytes);
  WriteFile("KORVEL.IDX", Bytes({first_, second_, after_}));
  // Not the record after the last one read: no batch serves it.
  store.ReadRecord(0, rec);
  store.ReadRecord(2, rec);
  EXPECT_EQ(rec.bytes, after_.bytes);
  // Nor through the plain record access of an open index.
  platform::DosFile index;
  index.Open(files_.IndexFileName(), platform::mode::kReadDenyNone);
  ReadRecord(index, 2, rec);
  EXPECT_EQ(rec.bytes, after_.bytes);
  index.Close();
  store.Close();
}

TEST_F(WholeRecordsTest, OnlyWholeRecordsAreRead) {
  WriteFile("KORVEL.IDX", Bytes({first_, second_, before_}).substr(0, 2 * NewsIndexRecord::kSize + 150));
  platform::DosFile index;
  index.Open(files_.IndexFileName(), platform::mode::kReadDenyNone);
  std::vector<uint8_t> into(5 * NewsIndexRecord::kSize);
  EXPECT_EQ(ReadWholeRecords(index, 0, 5, into.data()), 2) << "a torn tail is no record";
  EXPECT_EQ(ReadWholeRecords(index, 1, 1, into.data()), 1);
  EXPECT_EQ(ReadWholeRecords(index, 2, 1, into.data()), 0);
  NewsIndexRecord rec;
  EXPECT_FALSE(ReadOneRecord(index, 2, rec));
  EXPECT_FALSE(ReadOneRecord(index, -1, rec));
  EXPECT_TRUE(ReadOneRecord(index, 1, rec));
  EXPECT_EQ(rec.bytes, second_.bytes);
  index.Close();
}

}  // namespace
}  // namespace korvel
