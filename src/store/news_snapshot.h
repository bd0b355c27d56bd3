// The index and the data file of the news store, opened together as one pair
// by a run that reads items (READ, LIBRARY, EXPORT) and kept for the whole
// run. Everything the run shows then comes from one store: items posted
// meanwhile are seen, since they are appended to these very files, while a
// PACK replaces the names with new files that the run does not see. A record
// number is good for the pair it was read from, so a number picked from a
// list is checked against the same pair.
//
// Opening never waits for a PACK's copy: the pair is opened and then
// checked, and opened again when a pack committed in between (the names no
// longer lead to the opened files) or is moving its files in right then.
#pragma once
#include <cstdint>

#include "platform/os/dos_file.h"
#include "store/news_record.h"
#include "store/store_settings.h"
#include "store/whole_records.h"

namespace korvel {

class NewsSnapshot {
 public:
  // The pair of the news files `files` names; the settings must outlive the
  // snapshot.
  explicit NewsSnapshot(const StoreSettings& files) : files_(files) {}
  NewsSnapshot(const NewsSnapshot&) = delete;
  NewsSnapshot& operator=(const NewsSnapshot&) = delete;

  // A missing or unreadable file is a runtime failure, as any open of them.
  void Open();
  void Close();
  bool IsOpen() const { return index_.IsOpen(); }

  // Whole records in the index now (posts meanwhile add to them).
  int32_t RecordCount();
  bool HasRecord(int32_t n) { return n >= 0 && n < RecordCount(); }
  // Record n, read whole (store/whole_records.h): records read in order come
  // in batches, any other alone and fresh. One the index does not hold is a
  // runtime failure. True when the record holds its seal (read again first
  // when it did not), which the read has summed already.
  bool ReadRecord(int32_t n, NewsIndexRecord& record);

  platform::DosFile& Index() { return index_; }
  platform::DosFile& Data() { return data_; }

 private:
  const StoreSettings& files_;
  platform::DosFile index_, data_;
  RecordBatches batches_;
};

}  // namespace korvel
