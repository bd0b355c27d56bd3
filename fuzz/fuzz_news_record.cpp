// The news index record (KORVEL.IDX) from any 200 bytes:
// - its fields against the record's layout (record_fields.h);
// - the seal against the two checksums worked out here bit by bit (CRC-32
//   preset 0x0FFFFFFF and complemented, CRC-16/XMODEM), by tables and by
//   carry-less multiplication alike: a record passes its check exactly when
//   its texts are the sums of bytes 0-168 in upper-case digits, a sealed one
//   passes, and changing any sealed byte or the seal fails it, while the
//   deletion mark and the reserved tail are outside it; the checksum
//   functions on the rest of the input, of any length, agree too;
// - the index file: the record written at its place behind others and read
//   back is the same 200 bytes, and a torn tail counts as no record and is
//   overwritten by the next append.
//
// Input: up to 200 bytes of the record, then the values stored into it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/os/dos_file.h"
#include "record_fields.h"
#include "scratch_dir.h"
#include "store/news_files.h"
#include "store/news_record.h"
#include "store/seal.h"

namespace {

using korvel::NewsIndexRecord;
using record_fields::Check;

const record_fields::Layout<NewsIndexRecord>& IndexLayout() {
  using R = NewsIndexRecord;
  static const record_fields::Layout<R> layout{
      {{0, 8, &R::PostDate, &R::SetPostDate},
       {9, 5, &R::PostTime, &R::SetPostTime},
       {15, 30, &R::Title, &R::SetTitle},
       {46, 30, &R::Author, &R::SetAuthor},
       {77, 30, &R::ReadAcs, &R::SetReadAcs},
       {170, 8, &R::SealCrc32, &R::SetSealCrc32},
       {179, 4, &R::SealCrc16, &R::SetSealCrc16}},
      {{108, &R::Abortable, &R::SetAbortable}, {109, &R::ReadOnce, &R::SetReadOnce}, {169, &R::Deleted, &R::SetDeleted}},
      {{110, &R::DeletionDays, &R::SetDeletionDays}, {119, &R::ReadingPause, &R::SetReadingPause}},
      {{111, &R::TextOffset, &R::SetTextOffset}, {115, &R::TextLength, &R::SetTextLength}},
      {{120, 49}, {184, 16}},
  };
  return layout;
}

uint32_t BitwiseCrc32(uint32_t reg, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return ~reg;
}

uint16_t BitwiseCrc16(const uint8_t* p, size_t n) {
  uint16_t reg = 0;
  for (size_t i = 0; i < n; ++i) {
    reg = static_cast<uint16_t>(reg ^ (p[i] << 8));
    for (int k = 0; k < 8; ++k) reg = static_cast<uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
  }
  return reg;
}

std::string Hex(uint32_t value, int digits) {
  char text[9];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

bool SealHolds(const NewsIndexRecord& r) {
  const uint8_t* p = r.bytes.data();
  const std::string crc32 = Hex(BitwiseCrc32(0x0FFFFFFFu, p, NewsIndexRecord::kSealedBytes), 8);
  const std::string crc16 = Hex(BitwiseCrc16(p, NewsIndexRecord::kSealedBytes), 4);
  return r.bytes[170] == 8 && r.bytes[179] == 4 && std::string(reinterpret_cast<const char*>(p + 171), 8) == crc32 &&
         std::string(reinterpret_cast<const char*>(p + 180), 4) == crc16;
}

void CheckSealing(const NewsIndexRecord& record, FuzzedDataProvider& in) {
  for (const korvel::SumWay way : {korvel::SumWay::kTables, korvel::SumWay::kFastest}) {
    Check(korvel::CheckSeal(record, way) == SealHolds(record));
    NewsIndexRecord sealed = record;
    korvel::ApplySeal(sealed, way);
    Check(korvel::CheckSeal(sealed, way) && SealHolds(sealed));
    // Only the seal's own fields changed.
    for (size_t i = 0; i < NewsIndexRecord::kSize; ++i)
      if (i < 170 || i >= 184) Check(sealed.bytes[i] == record.bytes[i]);
    if (in.remaining_bytes() == 0) continue;
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, NewsIndexRecord::kSize - 1);
    const uint8_t flip = in.ConsumeIntegralInRange<uint8_t>(1, 255);
    NewsIndexRecord changed = sealed;
    changed.bytes[at] ^= flip;
    const bool outside = at == 169 || at >= 184;
    Check(korvel::CheckSeal(changed, way) == outside);
  }
}

void CheckSums(const std::string& rest) {
  const auto* p = reinterpret_cast<const uint8_t*>(rest.data());
  const uint32_t crc32 = BitwiseCrc32(0xFFFFFFFFu, p, rest.size());
  const uint32_t seal32 = BitwiseCrc32(0x0FFFFFFFu, p, rest.size());
  const uint16_t crc16 = BitwiseCrc16(p, rest.size());
  for (const korvel::SumWay way : {korvel::SumWay::kTables, korvel::SumWay::kFastest}) {
    Check(korvel::Crc32Standard(p, rest.size(), way) == crc32);
    Check(korvel::Crc32Seal(p, rest.size(), way) == seal32);
    Check(korvel::Crc16Xmodem(p, rest.size(), way) == crc16);
  }
  // The table steps: the augmented CRC-16 over the bytes and two zeros.
  const uint8_t zeros[2] = {0, 0};
  Check(korvel::Crc16Update(korvel::Crc16Update(0, p, rest.size()), zeros, 2) == crc16);
  Check(~korvel::Crc32Update(0xFFFFFFFFu, p, rest.size()) == crc32);
}

std::string IndexPath() { return scratch_dir::Path() + "/KORVEL.IDX"; }

void CheckIndexFile(const NewsIndexRecord& record, FuzzedDataProvider& in) {
  const int32_t before = in.ConsumeIntegralInRange<int32_t>(0, 3);
  const size_t torn = in.ConsumeIntegralInRange<size_t>(0, NewsIndexRecord::kSize - 1);
  korvel::platform::DosFile index;
  Check(index.TryCreate(IndexPath()) == 0);
  NewsIndexRecord other{};
  other.bytes.fill(0xA5);
  for (int32_t n = 0; n < before; ++n) korvel::WriteRecord(index, n, other);
  korvel::WriteRecord(index, before, record);
  index.Write(other.bytes.data(), torn);  // a record cut off by a crash
  Check(korvel::RecordCount(index) == before + 1);
  NewsIndexRecord back{};
  korvel::ReadRecord(index, before, back);
  Check(back.bytes == record.bytes);
  korvel::AppendRecord(index, record);
  Check(korvel::RecordCount(index) == before + 2 && index.Size() == (before + 2) * 200);
  korvel::ReadRecord(index, before + 1, back);
  Check(back.bytes == record.bytes);
  index.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool covered = (IndexLayout().CheckCovers(), true);
  (void)covered;
  FuzzedDataProvider in(data, size);
  const NewsIndexRecord record = record_fields::RecordOf<NewsIndexRecord>(in);
  const std::string rest(reinterpret_cast<const char*>(data) + (size - in.remaining_bytes()), in.remaining_bytes());
  IndexLayout().CheckReading(record);
  IndexLayout().CheckRebuilt(record);
  CheckSums(rest);
  CheckSealing(record, in);
  CheckIndexFile(record, in);
  IndexLayout().CheckStoring(record, in);
  return 0;
}
