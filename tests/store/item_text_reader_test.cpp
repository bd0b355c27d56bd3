#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "store/item_text_reader.h"
#include "store/news_files.h"
#include "store_fixture.h"

namespace korvel {
namespace {

using testing::StoreDir;
using Lines = std::vector<std::string>;

// Every case runs with the data file mapped and with it read into the
// reader's window (the way for files that cannot be mapped).
class ItemTextReaderTest : public StoreDir, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    StoreDir::SetUp();
    // The files are rewritten in place by the cases, so the open store
    // reads whatever they hold at the time.
    WriteFile("KORVEL.IDX", "");
    WriteFile("KORVEL.DAT", "");
    store_.Open();
  }
  void TearDown() override {
    store_.Close();
    StoreDir::TearDown();
  }

  // The reading way of the case: mapped (true) or into the window.
  static ItemTextReader::Access Access() {
    return GetParam() ? ItemTextReader::Access::kMapped : ItemTextReader::Access::kWindow;
  }

  // The lines of the text at `offset` through a reader that may have read
  // other texts before.
  static Lines ReadRecord(ItemTextReader& reader, int32_t offset, int32_t length) {
    NewsIndexRecord rec;
    rec.SetTextOffset(offset);
    rec.SetTextLength(length);
    reader.Open(rec);
    Lines out;
    std::string line;
    while (reader.NextLine(line)) out.push_back(line);
    return out;
  }

  Lines ReadText(const std::string& data, int32_t offset, int32_t length) {
    WriteFile("KORVEL.DAT", data);
    NewsIndexRecord rec;
    rec.SetTextOffset(offset);
    rec.SetTextLength(length);
    ItemTextReader reader(store_, Access());
    reader.Open(rec);
    Lines lines;
    std::string line;
    while (reader.NextLine(line)) lines.push_back(line);
    reader.Close();
    return lines;
  }

  NewsSnapshot store_{files_};
};

TEST_P(ItemTextReaderTest, SplitsLinesByTheLineRule) {
  const std::string s255(255, 'x'), s300(300, 'y');
  struct Case {
    const char* what;
    std::string data;
    int32_t offset, length;
    Lines expected;
  } cases[] = {
      {"CR LF", "A\r\nB", 0, 4, {"A", "B"}},
      {"length cuts before B", "A\r\nB", 0, 3, {"A"}},
      {"LF only", "one\ntwo\n", 0, 8, {"one", "two"}},
      {"LF CR", "one\n\rtwo", 0, 8, {"one", "two"}},
      {"lone CR is dropped", "ab\rcd\r\nef", 0, 9, {"abcd", "ef"}},
      {"empty lines", "\r\n\r\nx", 0, 5, {"", "", "x"}},
      {"255 then CR LF", s255 + "\r\nz", 0, 258, {s255, "", "z"}},
      {"300 in pieces", s300, 0, 300, {s300.substr(0, 255), s300.substr(255)}},
      {"past the end of file", "abc\r\ndef", 0, 1000, {"abc", "def"}},
      {"offset into the file", "dead\r\nlive\r\n", 6, 6, {"live"}},
      {"offset past the end", "abc", 10, 5, {}},
      {"length zero", "abc", 0, 0, {}},
      {"negative length", "abc", 0, -5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadText(c.data, c.offset, c.length), c.expected) << c.what;
}

// The '%' found with a line's end belongs to that line only: marks at every
// place of lines up to forty long, a mark right after a line's end, lines
// put together around lone CRs and lines cut at 255.
TEST_P(ItemTextReaderTest, TellsWhetherALineHoldsAPercent) {
  std::string data;
  for (size_t length = 0; length <= 40; ++length) {
    data += std::string(length, 'a') + "\r\n%\r\n";  // the mark after the end is the next line's
    for (size_t at = 0; at < length; ++at) {
      std::string line(length, 'b');
      line[at] = '%';
      data += line + (at % 3 == 0 ? "\n" : "\r\n");
    }
  }
  data += "lone\rCR%\r\nlone\rCR\r\n" + std::string(300, 'c') + "%\r\n" + std::string(254, 'd') + "%e\r\nend%";
  WriteFile("KORVEL.DAT", data);
  NewsIndexRecord rec;
  rec.SetTextOffset(0);
  rec.SetTextLength(static_cast<int32_t>(data.size()));
  ItemTextReader reader(store_, Access());
  reader.Open(rec);
  std::string_view line;
  size_t lines = 0;
  while (reader.NextLine(line)) {
    ++lines;
    ASSERT_EQ(reader.LastLineHasPercent(), line.find('%') != std::string_view::npos)
        << "line " << lines << ": \"" << line << "\"";
  }
  reader.Close();
  EXPECT_GT(lines, 900u);
}

TEST_P(ItemTextReaderTest, LongTextAcrossBufferBoundaries) {
  std::string data;
  Lines expected;
  for (int i = 0; i < 5000; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.');
    expected.push_back(line);
    data += line + "\r\n";
  }
  EXPECT_EQ(ReadText("prefix" + data, 6, static_cast<int32_t>(data.size())), expected);
}

TEST_P(ItemTextReaderTest, TextsOfMegabytesComeOutWhole) {
  // A reader that leaves a long text early (for another text, closed, or
  // gone) lets go of its mapping without harm to what comes next.
  std::string data;
  Lines expected;
  for (int i = 0; data.size() < (3u << 20); ++i) {
    expected.push_back("line " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 61), 'x'));
    data += expected.back() + "\r\n";
  }
  WriteFile("KORVEL.DAT", "head\r\n" + data);
  const auto size = static_cast<int32_t>(data.size());
  ItemTextReader reader(store_, Access());
  EXPECT_EQ(ReadRecord(reader, 6, size), expected);
  std::string line;
  NewsIndexRecord big, small;
  big.SetTextOffset(6);
  big.SetTextLength(size);
  small.SetTextOffset(0);
  small.SetTextLength(6);
  for (int round = 0; round < 3; ++round) {
    reader.Open(big);
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, expected[0]);
    reader.Open(small);
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "head");
    reader.Open(big);
    reader.Close();
    ItemTextReader gone(store_, Access());
    gone.Open(big);
    ASSERT_TRUE(gone.NextLine(line));
  }
}

TEST_P(ItemTextReaderTest, OneReaderWalksManyRecords) {
  // Records in any order, some with nothing to read, all through one open
  // file: each text must come out whole and alone.
  const std::string s300(300, 'y');
  WriteFile("KORVEL.DAT", "first\r\nitem\r\n" + s300 + "\r\nthird\r\n");
  struct Step {
    int32_t offset, length;
    Lines expected;
  } steps[] = {
      {0, 13, {"first", "item"}},
      {13, 302, {s300.substr(0, 255), s300.substr(255)}},
      {500, 10, {}},
      {0, 5, {"first"}},  // stopped in the middle of a line
      {0, -1, {}},
      {315, 100, {"third"}},  // runs past the end of the file
      {7, 6, {"item"}},
  };
  ItemTextReader reader(store_, Access());
  for (const Step& step : steps) {
    NewsIndexRecord rec;
    rec.SetTextOffset(step.offset);
    rec.SetTextLength(step.length);
    reader.Open(rec);
    Lines lines;
    std::string line;
    while (reader.NextLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, step.expected) << "offset " << step.offset;
  }
  // Re-pointed half way through a text, the rest of it is gone.
  NewsIndexRecord a, b;
  a.SetTextOffset(0);
  a.SetTextLength(13);
  b.SetTextOffset(315);
  b.SetTextLength(7);
  std::string line;
  reader.Open(a);
  ASSERT_TRUE(reader.NextLine(line));
  reader.Open(b);
  ASSERT_TRUE(reader.NextLine(line));
  EXPECT_EQ(line, "third");
  EXPECT_FALSE(reader.NextLine(line));
  reader.Close();
  EXPECT_FALSE(reader.NextLine(line));
}

TEST_P(ItemTextReaderTest, EachTextIsSearchedAsItStandsNow) {
  // A later text read first, then an earlier one: read into the window, the
  // earlier text takes the place where the later one stood, and its lines
  // must be found in its own bytes, not in what was searched there before.
  WriteFile("KORVEL.DAT", "one line\r\nsecond\r\nthird text here\r\n");
  ItemTextReader reader(store_, Access());
  EXPECT_EQ(ReadRecord(reader, 18, 17), Lines{"third text here"});
  EXPECT_EQ(ReadRecord(reader, 0, 18), (Lines{"one line", "second"}));
  EXPECT_EQ(ReadRecord(reader, 18, 17), Lines{"third text here"});
}

TEST_P(ItemTextReaderTest, TextsAppendedWhileOpenAreRead) {
  // Another node posts while the reader has the file open: its text lies
  // past what the file held when it was opened, and must come out whole;
  // a text beyond the file's end still shows nothing. The file starts empty.
  WriteFile("KORVEL.DAT", "");
  const auto lines = ReadRecord;
  ItemTextReader reader(store_, Access());
  EXPECT_EQ(lines(reader, 0, 10), Lines{});
  auto append = [&](const std::string& bytes) { std::ofstream(Path("KORVEL.DAT"), std::ios::binary | std::ios::app) << bytes; };
  append("old\r\nitem\r\n");
  EXPECT_EQ(lines(reader, 0, 11), (Lines{"old", "item"}));
  const std::string later = "posted\r\nmeanwhile, " + std::string(300, 'z') + "\r\n";
  append(later);
  EXPECT_EQ(lines(reader, 11, static_cast<int32_t>(later.size())),
            (Lines{"posted", "meanwhile, " + std::string(244, 'z'), std::string(56, 'z')}));
  EXPECT_EQ(lines(reader, 0, 5), Lines{"old"});
  EXPECT_EQ(lines(reader, 2000, 10), Lines{});
  reader.Close();
}

INSTANTIATE_TEST_SUITE_P(Ways, ItemTextReaderTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& way) {
                           return way.param ? "Mapped" : "Read";
                         });

}  // namespace
}  // namespace korvel
