/*
 * Pins the byte layout of the index and configuration records, since a field that moved would
 * misread files already written. The tests set fields through the accessors and compare the raw
 * bytes, then check what overlong texts and clearing leave behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "store/news_record.h"

namespace korvel {
namespace {

// A counted text is one length byte followed by its characters, so the text starts at offset + 1.
// At 46, for example, stands 11 and then Author Name.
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
  // Least significant byte first: 0x01020304 is stored as 04 03 02 01.
  EXPECT_EQ(b[111], 0x04);
  EXPECT_EQ(b[112], 0x03);
  EXPECT_EQ(b[113], 0x02);
  EXPECT_EQ(b[114], 0x01);
  // The length is signed: -2 is FFFFFFFE in two's complement, so the low byte FE comes first and
  // three FF follow.
  EXPECT_EQ(b[115], 0xFE);
  for (int i = 116; i < 119; ++i) EXPECT_EQ(b[i], 0xFF) << i;
  EXPECT_EQ(b[119], 250);
  EXPECT_EQ(b[169], 1);
  EXPECT_EQ(CountedAt(b, 170), "89ABCDEF");
  EXPECT_EQ(CountedAt(b, 179), "0123");
  // Bytes without a field must stay zero, here between the reading pause at 119 and the deleted
  // mark at 169.
  for (int i = 120; i < 169; ++i) EXPECT_EQ(b[i], 0) << "reserved byte " << i;
  for (int i = 184; i < 200; ++i) EXPECT_EQ(b[i], 0) << "reserved byte " << i;

  // And back through the accessors.
  EXPECT_EQ(rec.TextOffset(), 0x01020304);
  EXPECT_EQ(rec.TextLength(), -2);
  EXPECT_EQ(rec.DeletionDays(), 200);
  EXPECT_EQ(rec.ReadingPause(), 250);
  EXPECT_TRUE(rec.Deleted());
}

TEST(NewsIndexRecord, CountedTextsAreCutAndKeepOldBytesBehind) {
  NewsIndexRecord rec;
  rec.SetTitle("A title that is much longer than thirty characters");
  EXPECT_EQ(rec.Title(), "A title that is much longer th");
  EXPECT_EQ(rec.bytes[15], 30);
  // The title takes bytes 15 to 45, a length and thirty characters, and 46 is the author's length.
  EXPECT_EQ(rec.bytes[46], 0) << "the cut must not spill into Author";

  rec.SetTitle("Short");
  EXPECT_EQ(rec.Title(), "Short");
  // A shorter text rewrites the length and its own five characters only, so the first title still
  // shows from its sixth character on.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec.bytes[16 + 5]), 7), "le that")
      << "bytes behind the length stay as they were";

  rec.SetPostDate("11/06/1993");
  EXPECT_EQ(rec.PostDate(), "11/06/19");
  rec.SetSealCrc16("ABCDEF");
  EXPECT_EQ(rec.SealCrc16(), "ABCD");
  EXPECT_EQ(rec.bytes[184], 0);

  rec.ClearSealed();
  rec.SetDeleted(true);
  // The deleted mark lies at 169, just outside the cleared range, so it outlives this call.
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
  const std::string longText(70, 'x');
  for (const TextField& f : fields) {
    // A fresh record each time keeps the byte after the field at zero unless the long text spills
    // into it.
    NewsConfig c;
    (c.*f.set)("value " + std::to_string(f.offset));
    EXPECT_EQ(CountedAt(c.bytes.data(), f.offset), "value " + std::to_string(f.offset));
    (c.*f.set)(longText);
    // Each text field is 66 bytes, a length and up to 65 characters, so 70 are cut to 65.
    EXPECT_EQ((c.*f.get)(), longText.substr(0, 65)) << f.offset;
    EXPECT_EQ(c.bytes[f.offset + 66], 0) << "spilled past " << f.offset;
  }
  cfg.SetFseDropFile(2);
  cfg.SetClearScreenFlag(true);
  cfg.SetUseCrPrompt(true);
  cfg.SetDefaultRealName(true);
  cfg.SetMemorySwapping(2);
  cfg.SetNewUserRead(true);
  cfg.SetUpdateDownloadCount(true);
  // Seven single bytes follow the last text field, which ends at 593, in the order set above; the
  // first and the fifth are numbers, the others flags.
  const uint8_t expected[] = {2, 1, 1, 1, 2, 1, 1};
  for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(cfg.bytes[594 + i], expected[i]) << 594 + i;
  EXPECT_EQ(cfg.bytes[601], 0);
}

}  // namespace
}  // namespace korvel
