// Index records read while other nodes rewrite records in place (EDIT's
// write-backs and moves, a text saved over an item). A record is only ever
// taken from one read of the file, never made of the head of one read and
// the tail of another, so that it is the record as it was before a rewrite
// or as it is after it. One read can still meet a rewrite half done; so a
// record whose seal fails is read once more, alone and from the file, before
// anyone takes it for damaged: only a record that fails twice is.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/os/dos_file.h"
#include "store/news_record.h"

namespace korvel {

// Records per batch of a reader going through the index in order.
inline constexpr int32_t kRecordsPerRead = 512;

// Reads up to `count` records from record `first` into `into` (room for
// `count` records), each record inside one read of the file. Returns the
// number of whole records read: fewer where the index ends (a torn tail is
// no record).
int32_t ReadWholeRecords(platform::DosFile& index, int32_t first, int32_t count, uint8_t* into);

// Record n as a batch brought it: read again, alone and fresh, when its seal
// fails. What the second read brings is the record, sound or not; true when
// the record taken holds its seal.
bool RereadWhenTorn(platform::DosFile& index, int32_t n, NewsIndexRecord& record);

// Record n read alone from the file (and again when its seal fails); false
// when the index does not hold it whole.
bool ReadOneRecord(platform::DosFile& index, int32_t n, NewsIndexRecord& record);

// A reader's batches: a record read right after the one before it comes out
// of the batch read with that one (a new batch starts where the last ends);
// any other record is read alone, fresh.
class RecordBatches {
 public:
  // Record n; false when the index does not hold it whole.
  bool Read(platform::DosFile& index, int32_t n, NewsIndexRecord& record);
  // Whether the record Read took last holds its seal: summed as it was
  // taken, so that its reader need not sum it again.
  bool LastSealed() const { return lastSealed_; }
  void Clear();

 private:
  // Room for a batch, not cleared: only the pages records are read into
  // are touched, so a short index costs its own bytes, not a batch's 100 KB
  // (every session of a node keeps its reader for the whole call).
  std::unique_ptr<uint8_t[]> bytes_;
  int32_t first_ = 0, count_ = 0, last_ = -1;
  bool lastSealed_ = false;
};

}  // namespace korvel
