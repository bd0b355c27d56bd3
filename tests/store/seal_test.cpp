/*
 * Checks the two sums that seal an index record, first against known values and then against a
 * plain byte-by-byte calculation for many lengths and alignments. The remaining tests seal whole
 * records with ApplySeal and change them, to pin down which bytes CheckSeal covers and how
 * strictly it compares the stored texts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "store/news_record.h"
#include "store/seal.h"

namespace korvel {
namespace {

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// The seal's CRC-32 differs from the standard one only in its starting register, 0x0FFFFFFF
// instead of 0xFFFFFFFF, yet gives a different sum.
TEST(Seal, CheckValuesOverTheStandardString) {
  EXPECT_EQ(Crc32Seal(Bytes("123456789"), 9), 0xDE66203Fu);
  EXPECT_EQ(Crc16Xmodem(Bytes("123456789"), 9), 0x31C3u);
  EXPECT_EQ(Crc32Standard(Bytes("123456789"), 9), 0xCBF43926u);
  // The running register can be carried across pieces.
  uint32_t reg = Crc32Update(0x0FFFFFFFu, Bytes("1234"), 4);
  // The register is inverted once, after the last piece; inverting between pieces would spoil the
  // sum.
  EXPECT_EQ(~Crc32Update(reg, Bytes("56789"), 5), 0xDE66203Fu);
}

TEST(Seal, WholeRunsAgreeWithTheByteSteps) {
  // The whole-buffer forms take eight bytes at a time through the tables, or
  // fold sixteen-byte blocks by carry-less multiplication; either way every
  // length and alignment must give what the table steps give, and a sealed
  // record must carry the same sums.
  uint8_t data[360];
  uint32_t x = 12345;
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  // Crc16Update needs two zero bytes after the data to push the last bits through its register;
  // Crc16Xmodem includes that step.
  static const uint8_t kTwoZeros[2] = {0, 0};
  for (SumWay way : {SumWay::kTables, SumWay::kFastest}) {
    const bool fold = way == SumWay::kFastest;
    if (fold && !SealFolding()) continue;  // this processor has only the tables
    // Eight successive starts cover each alignment within an eight-byte word, and the lengths run
    // from 0 to the end of the buffer, so short heads and tails are met as well.
    for (size_t start = 0; start < 8; ++start) {
      for (size_t n = 0; start + n <= sizeof data; ++n) {
        const uint8_t* p = data + start;
        EXPECT_EQ(Crc32Seal(p, n, way), ~Crc32Update(0x0FFFFFFFu, p, n)) << fold << " " << start << "+" << n;
        EXPECT_EQ(Crc32Standard(p, n, way), ~Crc32Update(0xFFFFFFFFu, p, n)) << fold << " " << start << "+" << n;
        // From any register, as a sum built up a piece at a time has.
        EXPECT_EQ(Crc32Extend(x, p, n), Crc32Update(x, p, n)) << fold << " " << start << "+" << n;
        EXPECT_EQ(Crc16Xmodem(p, n, way), Crc16Update(Crc16Update(0, p, n), kTwoZeros, 2))
            << fold << " " << start << "+" << n;
      }
    }
    for (size_t start = 0; start + NewsIndexRecord::kSize <= sizeof data; start += 19) {
      NewsIndexRecord rec;
      std::memcpy(rec.bytes.data(), data + start, NewsIndexRecord::kSize);
      const uint8_t* p = rec.bytes.data();
      const size_t n = NewsIndexRecord::kSealedBytes;
      char crc32[9], crc16[5];
      // The expected texts are taken before ApplySeal writes into the record. The buffers hold 8
      // and 4 hex digits plus the terminating zero.
      std::snprintf(crc32, sizeof crc32, "%08X", ~Crc32Update(0x0FFFFFFFu, p, n));
      std::snprintf(crc16, sizeof crc16, "%04X", Crc16Update(Crc16Update(0, p, n), kTwoZeros, 2));
      ApplySeal(rec, way);
      EXPECT_EQ(rec.SealCrc32(), crc32) << fold << " record at " << start;
      EXPECT_EQ(rec.SealCrc16(), crc16) << fold << " record at " << start;
      EXPECT_TRUE(CheckSeal(rec, way));
    }
  }
}

// A CRC-16 that starts at 0 stays 0 over zero bytes, while the CRC-32 does not, because its
// register starts nonzero. Bytes 170 and 179 are the length bytes in front of the 8 and 4 digits,
// so the seal ends at byte 183.
TEST(Seal, ZeroRecordGetsTheZeroSealTexts) {
  NewsIndexRecord rec;
  ApplySeal(rec);
  EXPECT_EQ(rec.SealCrc32(), "5C4AE2C9");
  EXPECT_EQ(rec.SealCrc16(), "0000");
  EXPECT_EQ(rec.bytes[170], 8);
  EXPECT_EQ(rec.bytes[179], 4);
  EXPECT_TRUE(CheckSeal(rec));
}

// Marking an item deleted must not break its seal, so the flag can be set without resealing.
TEST(Seal, EverySealedByteCountsAndDeletedDoesNot) {
  NewsIndexRecord rec;
  rec.SetTitle("Sealed title");
  rec.SetTextLength(1234);
  ApplySeal(rec);
  ASSERT_TRUE(CheckSeal(rec));

  rec.SetDeleted(true);
  EXPECT_TRUE(CheckSeal(rec));
  for (size_t i = 184; i < NewsIndexRecord::kSize; ++i) rec.bytes[i] = 0xAA;
  EXPECT_TRUE(CheckSeal(rec)) << "the tail after the seal is not covered";

  for (size_t i = 0; i < NewsIndexRecord::kSealedBytes; ++i) {
    // Flips one bit in a fresh copy each time, so that two changes never mix.
    NewsIndexRecord changed = rec;
    changed.bytes[i] ^= 0x01;
    EXPECT_FALSE(CheckSeal(changed)) << "byte " << i;
  }
}

// The stored digits are compared as text: the same number in lower case, or with a digit missing,
// is not a valid seal.
TEST(Seal, StoredTextsMustMatchExactly) {
  NewsIndexRecord rec;
  rec.SetAuthor("Someone");
  ApplySeal(rec);
  const std::string crc32 = rec.SealCrc32();
  const std::string crc16 = rec.SealCrc16();
  auto lower = [](std::string s) {
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // With digits alone, the lower-case row would equal the applied seal and wrongly be expected to
  // fail.
  ASSERT_NE(lower(crc32), crc32) << "pick a record whose seal has letters";

  struct Case {
    const char* what;
    std::string crc32, crc16;
    bool valid;
  } cases[] = {
      {"as applied", crc32, crc16, true},
      {"lower-case CRC-32", lower(crc32), crc16, false},
      {"short CRC-32", crc32.substr(0, 7), crc16, false},
      {"short CRC-16", crc32, crc16.substr(0, 3), false},
      {"swapped", crc16, crc32, false},
  };
  for (const Case& c : cases) {
    NewsIndexRecord r = rec;
    r.SetSealCrc32(c.crc32);
    r.SetSealCrc16(c.crc16);
    EXPECT_EQ(CheckSeal(r), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace korvel
