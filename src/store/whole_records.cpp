#include "store/whole_records.h"

#include <algorithm>

#include "store/seal.h"

namespace korvel {

namespace {
constexpr size_t kRecord = NewsIndexRecord::kSize;
}

int32_t ReadWholeRecords(platform::DosFile& index, int32_t first, int32_t count, uint8_t* into) {
  int32_t whole = 0;
  while (whole < count) {
    const size_t want = static_cast<size_t>(count - whole) * kRecord;
    const int64_t at = (static_cast<int64_t>(first) + whole) * static_cast<int64_t>(kRecord);
    const size_t got = index.ReadAt(into + static_cast<size_t>(whole) * kRecord, want, at);
    // Only the records this read brought whole are kept: one it cut off is
    // read from its start by the next read.
    const auto brought = static_cast<int32_t>(got / kRecord);
    if (brought == 0) break;
    whole += brought;
  }
  return whole;
}

bool RereadWhenTorn(platform::DosFile& index, int32_t n, NewsIndexRecord& record) {
  if (CheckSeal(record)) return true;
  NewsIndexRecord again;
  if (ReadWholeRecords(index, n, 1, again.bytes.data()) != 1) return false;
  record = again;
  return CheckSeal(record);
}

namespace {

// Record n alone; false when the index does not hold it whole, else
// `sealed` says whether it holds its seal.
bool ReadAlone(platform::DosFile& index, int32_t n, NewsIndexRecord& record, bool& sealed) {
  if (n < 0 || ReadWholeRecords(index, n, 1, record.bytes.data()) != 1) return false;
  sealed = RereadWhenTorn(index, n, record);
  return true;
}

}  // namespace

bool ReadOneRecord(platform::DosFile& index, int32_t n, NewsIndexRecord& record) {
  bool sealed = false;
  return ReadAlone(index, n, record, sealed);
}

bool RecordBatches::Read(platform::DosFile& index, int32_t n, NewsIndexRecord& record) {
  const bool next = n == last_ + 1;
  last_ = n;
  if (!next) {
    count_ = 0;
    return ReadAlone(index, n, record, lastSealed_);
  }
  if (n < first_ || n >= first_ + count_) {
    if (bytes_ == nullptr) bytes_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kRecordsPerRead) * kRecord);
    first_ = n;
    count_ = ReadWholeRecords(index, n, kRecordsPerRead, bytes_.get());
    if (count_ == 0) return false;
  }
  std::copy_n(bytes_.get() + static_cast<size_t>(n - first_) * kRecord, kRecord, record.bytes.data());
  lastSealed_ = RereadWhenTorn(index, n, record);
  return true;
}

void RecordBatches::Clear() {
  count_ = 0;
  last_ = -1;
}

}  // namespace korvel
