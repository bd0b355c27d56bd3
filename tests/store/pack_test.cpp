/*
 * Packs small news stores and compares the resulting index and data files with the expected bytes,
 * after checking the drop rule and the percent figures on their own. The store tests build a store
 * with Post, patch raw index records through Index and Rewrite, run PackNews or
 * RecoverInterruptedPack on files_, and read the files back from disk. Messages collect in
 * StoreEvents across calls, so a test clears it where earlier ones would get in the way. Packs
 * that must end the process run inside EXPECT_EXIT, in a child process whose file changes the
 * parent still sees.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/dos_file.h"
#include "store/news_files.h"
#include "store/pack.h"
#include "store/pack_journal.h"
#include "store/seal.h"
#include "store/text_store.h"
#include "store_fixture.h"
#include "util/dates.h"

namespace korvel {
namespace {

using testing::StoreDir;
using testing::StoreEvents;

// The division rounds down, so a partial record at the end is left out instead of being read past
// the end of the string.
std::vector<NewsIndexRecord> ReadIndex(const std::string& bytes) {
  std::vector<NewsIndexRecord> records(bytes.size() / NewsIndexRecord::kSize);
  for (size_t i = 0; i < records.size(); ++i)
    std::copy_n(bytes.data() + i * NewsIndexRecord::kSize, NewsIndexRecord::kSize, records[i].bytes.data());
  return records;
}

// A deleted record goes at once, whatever its days. Otherwise an item goes as soon as post date
// plus days is reached: 11/06/93 with 7 days gives 11/13, so it stays on the 12th and goes on the
// 13th. Zero days set no end, even in 2030.
TEST(PackRules, DropRule) {
  struct Case {
    const char* postDate;
    int days;
    bool deleted;
    int year, month, day;  // the day PACK runs
    bool dropped;
  } cases[] = {
      {"11/06/93", 7, false, 1993, 11, 12, false},
      {"11/06/93", 7, false, 1993, 11, 13, true},
      {"11/06/93", 0, false, 2030, 1, 1, false},
      {"11/06/93", 0, true, 1993, 11, 6, true},
      {"11/06/93", 255, true, 1993, 11, 6, true},
      // Two-digit years from 2000 on.
      {"01/10/25", 30, false, 2025, 2, 8, false},
      {"01/10/25", 30, false, 2025, 2, 9, true},
      {"12/31/99", 1, false, 2000, 1, 1, true},
      {"12/31/99", 2, false, 2000, 1, 1, false},
  };
  for (const Case& c : cases) {
    NewsIndexRecord rec;
    rec.SetPostDate(c.postDate);
    rec.SetDeletionDays(static_cast<uint8_t>(c.days));
    rec.SetDeleted(c.deleted);
    // JulianDay takes month, day, year, while the table lists the year first.
    EXPECT_EQ(PackDrops(rec, JulianDay(c.month, c.day, c.year)), c.dropped)
        << c.postDate << " + " << c.days << " on " << c.month << "/" << c.day << "/" << c.year;
  }
}

// Figures are rounded to the nearest percent: 1 of 8 is 12.5 and shows as 13. So 100 can appear
// before the last item, as 199999 of 200000 does, and 0 after the first; neither may be read as
// "finished" or "not started".
TEST(PackRules, ProgressFigures) {
  auto figures = [](int total) {
    std::vector<int> out;
    for (int done = 1; done <= total; ++done) out.push_back(PackPercent(done, total));
    return out;
  };
  EXPECT_EQ(figures(3), (std::vector<int>{33, 67, 100}));
  EXPECT_EQ(figures(10), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(figures(8), (std::vector<int>{13, 25, 38, 50, 63, 75, 88, 100})) << "a half rounds up";
  EXPECT_EQ(PackPercent(1, 200000), 0);
  EXPECT_EQ(PackPercent(199999, 200000), 100);
}

// Writes past `bytes` fail (as the program sees them: SIGXFSZ ignored).
void LimitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  // The hard limit drops along with the soft one, so an ordinary process cannot raise it again.
  // Call this only in the child of an EXPECT_EXIT, or later tests in the same process would meet
  // the limit too.
  rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Each test starts with both store files present but empty, and on the real day unless it calls
// SetDay.
class PackTest : public StoreDir {
 protected:
  void SetUp() override {
    StoreDir::SetUp();
    WriteFile("KORVEL.DAT", "");
    WriteFile("KORVEL.IDX", "");
  }
  // Posts a text as a new item (or over item `position`).
  void Post(const std::string& title, const std::string& text, const char* date, int days,
            int32_t position = -1) {
    WriteFile("in.txt", text);
    NewsIndexRecord rec;
    rec.SetTitle(title);
    rec.SetPostDate(date);
    rec.SetPostTime("10:00");
    rec.SetDeletionDays(static_cast<uint8_t>(days));
    StoreItemText(files_, rec, Path("in.txt"), position);
  }
  std::vector<NewsIndexRecord> Index() { return ReadIndex(ReadFile("KORVEL.IDX")); }
  // Puts the bytes back as given, without sealing them; a caller that changed a sealed byte and
  // wants a good seal must call ApplySeal first. Record n must already exist.
  void Rewrite(size_t n, const NewsIndexRecord& rec) {
    std::string idx = ReadFile("KORVEL.IDX");
    idx.replace(n * NewsIndexRecord::kSize, NewsIndexRecord::kSize,
                reinterpret_cast<const char*>(rec.bytes.data()), NewsIndexRecord::kSize);
    WriteFile("KORVEL.IDX", idx);
  }
};

// Eight posts make six records, since A is posted three times at position 0. The pack must keep
// only A's last text, drop B (deleted) and C (expired), and keep E although its seal is broken.
TEST_F(PackTest, KeepsWantedItemsBackToBackWithFreshSeals) {
  const std::string textA = "first item, final text\r\nsecond line\r\n";
  Post("A", "first item, draft 1\r\n", "11/01/93", 0);
  Post("B marked deleted", "deleted text\r\n", "11/01/93", 0);
  Post("A", "first item, draft 2, longer\r\n", "11/01/93", 0, 0);
  Post("C expired", "expired text\r\n", "11/06/93", 7);
  Post("D", "still wanted\r\n", "11/07/93", 7);
  Post("E damaged", "damaged seal text", "11/01/93", 0);
  Post("A", textA, "11/01/93", 0, 0);
  Post("F empty", "", "11/01/93", 0);

  std::vector<NewsIndexRecord> before = Index();
  ASSERT_EQ(before.size(), 6u);
  // The deleted flag is not covered by the seal, so the record can go back without a new one.
  before[1].SetDeleted(true);
  Rewrite(1, before[1]);
  before[4].bytes[130] = 0x77;  // a reserved byte changed without resealing
  // Makes sure the pack really meets a bad seal; otherwise the fresh seal expected on E below
  // would prove nothing.
  ASSERT_FALSE(CheckSeal(before[4]));
  Rewrite(4, before[4]);
  const size_t oldSize = ReadFile("KORVEL.DAT").size();

  // C's 7 days from 11/06 end on this very day, D's from 11/07 a day later. C and B together give
  // the "Deleted: 2" checked below.
  SetDay(1993, 11, 13);
  PackNews(files_);

  std::vector<NewsIndexRecord> after = Index();
  ASSERT_EQ(after.size(), 4u);
  const std::string data = ReadFile("KORVEL.DAT");
  const std::vector<std::string> titles = {"A", "D", "E damaged", "F empty"};
  const std::vector<std::string> texts = {textA, "still wanted\r\n", "damaged seal text", ""};
  // Offsets are running sums of the kept lengths: A's 37 bytes put D at 37, D's 14 put E at 51,
  // and E's 17 put F at 68. F's empty text gets that running offset too, not 0.
  int32_t expectedOffset = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    EXPECT_EQ(after[i].Title(), titles[i]);
    EXPECT_TRUE(CheckSeal(after[i]));
    EXPECT_EQ(after[i].TextOffset(), expectedOffset);
    ASSERT_EQ(after[i].TextLength(), static_cast<int32_t>(texts[i].size()));
    EXPECT_EQ(data.substr(static_cast<size_t>(after[i].TextOffset()), texts[i].size()), texts[i]);
    expectedOffset += after[i].TextLength();
  }
  EXPECT_EQ(data.size(), static_cast<size_t>(expectedOffset)) << "no dead bytes left";
  EXPECT_LT(data.size(), oldSize);
  EXPECT_EQ(after[2].bytes[130], 0x77) << "reserved bytes are carried over";

  for (const char* leftover : {"KORVEL.PID", "KORVEL.PDA", "KORVEL.PCK"})
    EXPECT_FALSE(std::filesystem::exists(Path(leftover))) << leftover;
  EXPECT_EQ(StoreEvents(), "Deleted: 2\n");

  // Packing the packed store again changes nothing.
  const std::string packedIndex = ReadFile("KORVEL.IDX");
  // The day has not moved on and the texts already lie back to back, so neither file may differ by
  // a byte.
  PackNews(files_);
  EXPECT_EQ(ReadFile("KORVEL.IDX"), packedIndex);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), data);
  for (const char* leftover : {"KORVEL.PID", "KORVEL.PDA", "KORVEL.PCK"})
    EXPECT_FALSE(std::filesystem::exists(Path(leftover))) << leftover;
}

// PACK reads the old data file a bounded window at a time: texts in the
// file's order, against it, larger than a window, across a window's edge,
// after a long dropped stretch, shared by two records, running past the
// end. Each kept text must come through byte for byte, back to back in the
// order of the index.
TEST_F(PackTest, TextsOfAnyOrderAndSizeComeThroughWhole) {
  constexpr int32_t kKb = 1024, kMb = 1024 * 1024;
  struct Text {
    int32_t offset, length;
    bool dropped;
  };
  // The records are written straight into the index, not posted, because posting could not produce
  // overlapping, backward or overlong text ranges at will.
  struct Case {
    const char* what;
    std::vector<Text> texts;
  } cases[] = {
      {"in order, every other one dropped, across window edges",
       {{0, 300 * kKb, false}, {300 * kKb, 300 * kKb, true}, {600 * kKb, 300 * kKb, false},
        {900 * kKb, 300 * kKb, true}, {1200 * kKb, 300 * kKb, false}, {1500 * kKb, 900 * kKb, false}}},
      {"against the file's order", {{2 * kMb, kMb, false}, {kMb, kMb, false}, {0, kMb, false}}},
      {"larger than a window", {{100, 3 * kMb, false}, {3 * kMb + 200, 5000, false}}},
      {"after a dropped stretch longer than a window",
       {{0, 1000, false}, {1000, 3 * kMb, true}, {3 * kMb + 1000, 70000, false}, {3 * kMb + 71000, 10, false}}},
      {"out of order inside and beyond the window",
       {{500, 4000, false}, {3 * kMb, 2000, false}, {4500, 4000, false}, {100, 300, false},
        {8500, 2 * kMb, false}}},
      {"one text under two records, one running past the end",
       {{kMb, 5000, false}, {kMb, 5000, false}, {3 * kMb + 500 * kKb, kMb, false}}},
  };
  // Large enough for the far offsets above. Only the last text overruns it: it starts at 3572 KB
  // and claims 1024 KB, so 524 KB of it exist.
  const int32_t dataSize = 4 * kMb;
  std::string data(static_cast<size_t>(dataSize), '\0');
  uint32_t state = 12345;
  // Pseudo-random bytes from a fixed seed, the same on each run. With a uniform fill, a text
  // copied from the wrong offset would still compare equal.
  for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string index;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      NewsIndexRecord rec;
      rec.SetTitle("Item " + std::to_string(i));
      rec.SetPostDate("11/01/93");
      rec.SetTextOffset(c.texts[i].offset);
      rec.SetTextLength(c.texts[i].length);
      rec.SetDeleted(c.texts[i].dropped);
      // Comes after the setters, because the seal covers the text length and would not match if
      // that changed later.
      ApplySeal(rec);
      index.append(reinterpret_cast<const char*>(rec.bytes.data()), NewsIndexRecord::kSize);
    }
    WriteFile("KORVEL.IDX", index);
    WriteFile("KORVEL.DAT", data);
    PackNews(files_);

    // The kept texts' bytes (what exists of them) one after the other.
    std::string expected;
    std::vector<std::string> titles;
    std::vector<int32_t> offsets;
    // Builds the expected data file independently of the pack. Two records sharing a text each get
    // their own copy, so in the last case the offsets are 0, 5000 and 10000.
    for (size_t i = 0; i < c.texts.size(); ++i) {
      const Text& t = c.texts[i];
      if (t.dropped) continue;
      titles.push_back("Item " + std::to_string(i));
      offsets.push_back(static_cast<int32_t>(expected.size()));
      // Only bytes that exist can be copied; without this cut, the expected length would count
      // bytes beyond the data file.
      const int32_t end = std::min(t.offset + t.length, dataSize);
      expected += data.substr(static_cast<size_t>(t.offset), static_cast<size_t>(end - t.offset));
    }
    const std::vector<NewsIndexRecord> after = Index();
    ASSERT_EQ(after.size(), titles.size());
    const std::string packed = ReadFile("KORVEL.DAT");
    // Compared as a bool so that a failure prints the two sizes instead of megabytes of binary
    // data.
    EXPECT_TRUE(packed == expected) << packed.size() << " bytes, " << expected.size() << " expected";
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].Title(), titles[i]);
      EXPECT_EQ(after[i].TextOffset(), offsets[i]) << titles[i];
      EXPECT_TRUE(CheckSeal(after[i])) << titles[i];
    }
  }
}

// The record claims 50 bytes where the data file holds 10. The pack copies those 10 and leaves the
// length at 50, so the index entry still says what it said before.
TEST_F(PackTest, TextRunningPastTheEndKeepsItsLength) {
  Post("short", "0123456789", "11/01/93", 0);
  NewsIndexRecord rec = Index()[0];
  rec.SetTextLength(50);
  ApplySeal(rec);
  Rewrite(0, rec);
  PackNews(files_);
  std::vector<NewsIndexRecord> after = Index();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].TextLength(), 50);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), "0123456789");
}

// With no record pointing at them, the bytes in the data file are dead and must go, even though
// there is nothing to delete.
TEST_F(PackTest, EmptyIndexGivesEmptyFiles) {
  WriteFile("KORVEL.DAT", "orphaned bytes");
  PackNews(files_);
  EXPECT_EQ(ReadFile("KORVEL.IDX"), "");
  EXPECT_EQ(ReadFile("KORVEL.DAT"), "");
  EXPECT_EQ(StoreEvents(), "Deleted: 0\n");
}

// KORVEL.PCK is the commit marker. Without it the new files are thrown away; with it, whichever of
// them still exist are moved over the old ones. A missing new file counts as already moved, so
// what stands in its place is left alone, and the "old data" in the fourth row stands for data
// already in place.
TEST_F(PackTest, RecoveryFinishesACommittedPackAndDropsAnUncommittedOne) {
  struct Case {
    const char* what;
    bool marker, newData, newIndex;
    const char* idx;  // expected contents afterwards
    const char* dat;
  } cases[] = {
      {"uncommitted", false, true, true, "old index", "old data"},
      {"uncommitted, index not yet created", false, true, false, "old index", "old data"},
      {"committed, nothing renamed", true, true, true, "new index", "new data"},
      {"committed, data already renamed", true, false, true, "new index", "old data"},
      {"committed, both renamed", true, false, false, "old index", "old data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("KORVEL.IDX", "old index");
    WriteFile("KORVEL.DAT", "old data");
    if (c.marker) WriteFile("KORVEL.PCK", "");
    if (c.newData) WriteFile("KORVEL.PDA", "new data");
    if (c.newIndex) WriteFile("KORVEL.PID", "new index");
    RecoverInterruptedPack(files_);
    EXPECT_EQ(ReadFile("KORVEL.IDX"), c.idx);
    EXPECT_EQ(ReadFile("KORVEL.DAT"), c.dat);
    for (const char* leftover : {"KORVEL.PID", "KORVEL.PDA", "KORVEL.PCK"})
      EXPECT_FALSE(std::filesystem::exists(Path(leftover))) << leftover;
  }
}

// The 77 stray bytes are less than one record. They must neither become a record nor count as a
// deleted item, so the log has a line of its own for them.
TEST_F(PackTest, TornIndexTailIsDroppedAndLogged) {
  // Already packed, but for the torn tail: only that changes.
  Post("A", "text of A\r\n", "11/01/93", 0);
  Post("B", "text of B\r\n", "11/01/93", 0);
  PackNews(files_);
  const std::string index = ReadFile("KORVEL.IDX"), data = ReadFile("KORVEL.DAT");
  WriteFile("KORVEL.IDX", index + std::string(77, 'x'));
  // The first pack has already logged its own "Deleted" line.
  StoreEvents().clear();
  PackNews(files_);
  EXPECT_EQ(ReadFile("KORVEL.IDX"), index);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), data);
  EXPECT_EQ(StoreEvents(), "Dropped a torn index tail of 77 bytes.\nDeleted: 0\n");
}

// Recovery only logs a leftover it cannot remove, so posting still works, while PackNews, which
// needs those names for itself, ends with exit code 100 and leaves both store files as they were.
TEST_F(PackTest, LeftoverThatCannotBeRemovedStopsOnlyPack) {
  for (const char* leftover : {"KORVEL.PDA", "KORVEL.PID", "KORVEL.PCK"}) {
    SCOPED_TRACE(leftover);
    WriteFile("KORVEL.IDX", "");
    WriteFile("KORVEL.DAT", "");
    std::filesystem::create_directory(Path(leftover));
    // A directory with something in it cannot be deleted by a plain remove.
    WriteFile(std::string(leftover) + "/inside", "x");
    StoreEvents().clear();
    RecoverInterruptedPack(files_);
    // The second call must stay silent, yet the next name in the loop must still get its own line.
    RecoverInterruptedPack(files_);
    EXPECT_EQ(StoreEvents(), "Cannot remove leftover packing file \"" + std::string(leftover) + "\".\n")
        << "logged once";
    // Writers go on as ever.
    Post("A", "text of A\r\n", "11/01/93", 0);
    ASSERT_EQ(Index().size(), 1u);
    const std::string index = ReadFile("KORVEL.IDX"), data = ReadFile("KORVEL.DAT");
    EXPECT_EXIT(PackNews(files_), ::testing::ExitedWithCode(100), "");
    EXPECT_EQ(ReadFile("KORVEL.IDX"), index);
    EXPECT_EQ(ReadFile("KORVEL.DAT"), data);
    // Clears the way for the next name, which would otherwise meet two obstacles at once.
    std::filesystem::remove_all(Path(leftover));
  }
}

// A write error halfway must end the pack with exit code 101, remove its working files and leave
// the old pair byte for byte.
TEST_F(PackTest, FailedPackRemovesItsFilesAndLeavesTheOldStore) {
  // About 125,000 bytes, well over the 32768 allowed below, so copying this one kept text is
  // enough to hit the limit.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "a line of text that takes some room " + std::to_string(i) + "\r\n";
  Post("kept", text, "11/01/93", 0);
  Post("dropped", "old\r\n", "11/01/93", 0);
  NewsIndexRecord rec = Index()[1];
  rec.SetDeleted(true);
  Rewrite(1, rec);
  const std::string index = ReadFile("KORVEL.IDX"), data = ReadFile("KORVEL.DAT");
  // The new data file reaches the size limit: a write error.
  EXPECT_EXIT((LimitFileSize(32768), PackNews(files_)), ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(ReadFile("KORVEL.IDX"), index);
  EXPECT_EQ(ReadFile("KORVEL.DAT"), data);
  for (const char* leftover : {"KORVEL.PID", "KORVEL.PDA", "KORVEL.PCK"})
    EXPECT_FALSE(std::filesystem::exists(Path(leftover))) << leftover;
}

}  // namespace
}  // namespace korvel
