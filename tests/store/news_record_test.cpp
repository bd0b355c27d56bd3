/*
 * Pins the byte layout of the index record and the configuration record, which are stored in files
 * and so must not shift. Values go in through the setters and are compared with the raw bytes at
 * fixed offsets, then read back through the getters. The text tests first fill a record with a
 * marker byte, so that a write outside the field or old characters left inside it show up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "store/news_record.h"

namespace korvel {
namespace {

// A text is stored as a count byte followed by its characters. The count is taken as it stands, so
// it must not lead past the end of the record.
std::string CountedAt(const uint8_t* bytes, size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes + offset + 1), bytes[offset]);
}

TEST(NewsIndexRecord, FieldsSitAtTheirOffsets) {
  NewsIndexRecord rec;
  rec.SetPostDate("11/06/93");
  rec.SetPostTime("23:59");
  rec.SetTitle("T");
  rec.SetAuthor("Author Name");
  rec.SetReadAcs("s50|f30");
  rec.SetAbortable(true);
  rec.SetReadOnce(true);
  // 200, like the 250 of the reading pause, is above 127, so a getter that took the byte as signed
  // would give a negative number.
  rec.SetDeletionDays(200);
  rec.SetTextOffset(0x01020304);
  rec.SetTextLength(-2);
  rec.SetReadingPause(250);
  rec.SetDeleted(true);
  rec.SetSealCrc32("89ABCDEF");
  rec.SetSealCrc16("0123");

  const uint8_t* b = rec.bytes.data();
  EXPECT_EQ(CountedAt(b, 0), "11/06/93");
  EXPECT_EQ(CountedAt(b, 9), "23:59");
  EXPECT_EQ(CountedAt(b, 15), "T");
  EXPECT_EQ(CountedAt(b, 46), "Author Name");
  EXPECT_EQ(CountedAt(b, 77), "s50|f30");
  EXPECT_EQ(b[108], 1);
  EXPECT_EQ(b[109], 1);
  EXPECT_EQ(b[110], 200);
  // Numbers are stored low byte first: 0x01020304 lies as 04 03 02 01, and the length -2 as FE FF
  // FF FF.
  EXPECT_EQ(b[111], 0x04);
  EXPECT_EQ(b[112], 0x03);
  EXPECT_EQ(b[113], 0x02);
  EXPECT_EQ(b[114], 0x01);
  EXPECT_EQ(b[115], 0xFE);
  for (int i = 116; i < 119; ++i) EXPECT_EQ(b[i], 0xFF) << i;
  EXPECT_EQ(b[119], 250);
  EXPECT_EQ(b[169], 1);
  EXPECT_EQ(CountedAt(b, 170), "89ABCDEF");
  EXPECT_EQ(CountedAt(b, 179), "0123");
  // These two runs, 120 to 168 and 184 to 199, belong to no field; a setter that strayed into them
  // would show here.
  for (int i = 120; i < 169; ++i) EXPECT_EQ(b[i], 0) << "reserved byte " << i;
  for (int i = 184; i < 200; ++i) EXPECT_EQ(b[i], 0) << "reserved byte " << i;

  // And back through the accessors.
  EXPECT_EQ(rec.TextOffset(), 0x01020304);
  EXPECT_EQ(rec.TextLength(), -2);
  EXPECT_EQ(rec.DeletionDays(), 200);
  EXPECT_EQ(rec.ReadingPause(), 250);
  EXPECT_TRUE(rec.Deleted());
}

// Where a counted text's field ends, and what lies behind its text there.
template <typename Record>
void ExpectStored(const Record& rec, size_t offset, size_t max, const std::string& text, const std::string& what) {
  const uint8_t* b = rec.bytes.data();
  EXPECT_EQ(CountedAt(b, offset), text) << what;
  // Runs from the first byte behind the text to the last of the field. For "ab" in the title, at
  // 15 with 30 characters, that is 18 to 45; for a text that fills its field there is nothing to
  // check.
  for (size_t i = offset + 1 + text.size(); i <= offset + max; ++i)
    EXPECT_EQ(b[i], 0) << what << ": byte " << i << " behind the text";
}

// Each text setter, over a field whose neighbours hold 0xEE: a text too long
// is cut to the field, a shorter one after it leaves zeros behind it, and
// neither touches a byte outside the field.
TEST(NewsIndexRecord, TextsAreCutAndLeaveZerosBehindThem) {
  struct TextField {
    const char* name;
    size_t offset, max;
    void (NewsIndexRecord::*set)(std::string_view);
    std::string (NewsIndexRecord::*get)() const;
  } fields[] = {
      {"PostDate", 0, 8, &NewsIndexRecord::SetPostDate, &NewsIndexRecord::PostDate},
      {"PostTime", 9, 5, &NewsIndexRecord::SetPostTime, &NewsIndexRecord::PostTime},
      {"Title", 15, 30, &NewsIndexRecord::SetTitle, &NewsIndexRecord::Title},
      {"Author", 46, 30, &NewsIndexRecord::SetAuthor, &NewsIndexRecord::Author},
      {"ReadAcs", 77, 30, &NewsIndexRecord::SetReadAcs, &NewsIndexRecord::ReadAcs},
      {"SealCrc32", 170, 8, &NewsIndexRecord::SetSealCrc32, &NewsIndexRecord::SealCrc32},
      {"SealCrc16", 179, 4, &NewsIndexRecord::SetSealCrc16, &NewsIndexRecord::SealCrc16},
  };
  // 50 characters, against 30 in the longest field.
  const std::string longText = "A text that is longer than any field of the record";
  for (const TextField& f : fields) {
    SCOPED_TRACE(f.name);
    NewsIndexRecord rec;
    // The three texts set below go into the same record one after the other, so each shorter one
    // has the characters of the one before it to clear.
    rec.bytes.fill(0xEE);
    (rec.*f.set)(longText);
    EXPECT_EQ((rec.*f.get)(), longText.substr(0, f.max));
    ExpectStored(rec, f.offset, f.max, longText.substr(0, f.max), "cut");
    (rec.*f.set)("ab");
    EXPECT_EQ((rec.*f.get)(), "ab");
    ExpectStored(rec, f.offset, f.max, "ab", "shortened");
    (rec.*f.set)("");
    ExpectStored(rec, f.offset, f.max, "", "emptied");
    // A field takes max + 1 bytes because of its count: the post time runs from 9 to 14, and 15 is
    // already the count of the title.
    for (size_t i = 0; i < NewsIndexRecord::kSize; ++i)
      if (i < f.offset || i > f.offset + f.max) {
        EXPECT_EQ(rec.bytes[i], 0xEE) << "byte " << i << " outside the field";
      }
  }
}

TEST(NewsIndexRecord, ZeroingUnusedTextBytesKeepsEveryTextAndAllElse) {
  // A record as an older writer left it: old characters behind each text.
  NewsIndexRecord rec;
  rec.bytes.fill('x');
  const struct {
    size_t offset, max;
    std::string text;
  } texts[] = {{0, 8, "11/06/93"}, {9, 5, "9:00"},      {15, 30, "Short"}, {46, 30, ""},
               {77, 30, "s10"},    {170, 8, "5C4AE2C9"}, {179, 4, "00"}};
  // The fill has also put 'x', which is 120, into every count byte, so each field needs its real
  // count before its text means anything.
  for (const auto& t : texts) {
    rec.bytes[t.offset] = static_cast<uint8_t>(t.text.size());
    std::copy(t.text.begin(), t.text.end(), rec.bytes.begin() + static_cast<std::ptrdiff_t>(t.offset) + 1);
  }
  const NewsIndexRecord before = rec;
  rec.ZeroUnusedTextBytes();
  for (const auto& t : texts) ExpectStored(rec, t.offset, t.max, t.text, "field at " + std::to_string(t.offset));
  // Bytes next to the text fields and at the ends of the reserved runs, where a range wrong by one
  // would do its damage: 108 follows the last byte of the read ACS, and 169 comes just before the
  // count at 170.
  for (size_t i : {size_t{108}, size_t{119}, size_t{120}, size_t{168}, size_t{169}, size_t{184}, size_t{199}})
    EXPECT_EQ(rec.bytes[i], before.bytes[i]) << "byte " << i << " is no text";
}

// The deleted mark is the byte at 169, one past the cleared part, so a deleted record stays
// deleted while its title, at 15, is emptied.
TEST(NewsIndexRecord, ClearSealedStopsAtTheDeletedMark) {
  NewsIndexRecord rec;
  rec.SetTitle("Title");
  rec.SetDeleted(true);
  rec.ClearSealed();
  EXPECT_TRUE(rec.Deleted()) << "ClearSealed stops at byte 168";
  EXPECT_EQ(rec.Title(), "");
}

TEST(NewsConfig, FieldsSitAtTheirOffsets) {
  NewsConfig cfg;
  struct TextField {
    size_t offset;
    void (NewsConfig::*set)(std::string_view);
    std::string (NewsConfig::*get)() const;
  } fields[] = {
      {0, &NewsConfig::SetProtocolPath, &NewsConfig::ProtocolPath},
      {66, &NewsConfig::SetZmodemCommand, &NewsConfig::ZmodemCommand},
      {132, &NewsConfig::SetYmodemCommand, &NewsConfig::YmodemCommand},
      {198, &NewsConfig::SetXmodemCommand, &NewsConfig::XmodemCommand},
      {264, &NewsConfig::SetOtherProtocol1Command, &NewsConfig::OtherProtocol1Command},
      {330, &NewsConfig::SetOtherProtocol1Name, &NewsConfig::OtherProtocol1Name},
      {396, &NewsConfig::SetOtherProtocol2Command, &NewsConfig::OtherProtocol2Command},
      {462, &NewsConfig::SetOtherProtocol2Name, &NewsConfig::OtherProtocol2Name},
      {528, &NewsConfig::SetFseCommand, &NewsConfig::FseCommand},
  };
  // Five characters more than the 65 a field holds.
  const std::string longText(70, 'x');
  for (const TextField& f : fields) {
    SCOPED_TRACE(f.offset);
    NewsConfig c;
    c.bytes.fill(0xEE);
    (c.*f.set)("value " + std::to_string(f.offset));
    EXPECT_EQ(CountedAt(c.bytes.data(), f.offset), "value " + std::to_string(f.offset));
    (c.*f.set)(longText);
    EXPECT_EQ((c.*f.get)(), longText.substr(0, 65));
    (c.*f.set)("ab");
    ExpectStored(c, f.offset, NewsConfig::kTextMax, "ab", "shortened");
    // Each field takes 66 bytes, so this is the count byte of the next one or, after the FSE
    // command, the drop file byte at 594.
    EXPECT_EQ(c.bytes[f.offset + 66], 0xEE) << "spilled past the field";
    if (f.offset > 0) {
      EXPECT_EQ(c.bytes[f.offset - 1], 0xEE) << "wrote before the field";
    }

    // A field that an older writer left with old characters behind its text.
    NewsConfig old;
    (old.*f.set)("ab");
    // With the count at the offset and "ab" in the two bytes after it, offset + 3 is the first
    // unused byte and offset + 65 the last, so both ends of the range to be zeroed are tried.
    old.bytes[f.offset + 3] = 'z';
    old.bytes[f.offset + 65] = 'z';
    old.ZeroUnusedTextBytes();
    ExpectStored(old, f.offset, NewsConfig::kTextMax, "ab", "zeroed");
  }
  cfg.SetFseDropFile(2);
  cfg.SetClearScreenFlag(true);
  cfg.SetUseCrPrompt(true);
  cfg.SetDefaultRealName(true);
  cfg.SetMemorySwapping(2);
  cfg.SetNewUserRead(true);
  cfg.SetUpdateDownloadCount(true);
  // The bytes from 594 to 600 in file order. The drop file and memory swapping hold 2 and the
  // flags 1, so a number written in place of a flag would show.
  const uint8_t expected[] = {2, 1, 1, 1, 2, 1, 1};
  for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(cfg.bytes[594 + i], expected[i]) << 594 + i;
  // The first byte behind the last field, which none of the setters may reach.
  EXPECT_EQ(cfg.bytes[601], 0);
}

}  // namespace
}  // namespace korvel
