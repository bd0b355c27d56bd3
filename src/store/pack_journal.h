// How a PACK puts its new files in place, and how a pack cut short is put
// right. PACK writes NAME.PDA and NAME.PID and syncs them; creating the
// marker NAME.PCK (synced with its directory) commits the pack; then the new
// data file is renamed over NAME.DAT, the new index over NAME.IDX, and the
// marker goes. Whoever takes the news lock next finishes a committed pack
// (marker there) or throws an uncommitted one away (no marker), so the store
// is always the old one or the new one.
#pragma once
#include <string>

#include "store/news_lock.h"

namespace korvel {

// Finishes or undoes an interrupted pack; the caller holds the news lock.
// A leftover file that cannot be removed is left where it is and logged
// (once per run); only PACK is stopped by it, through the result: why it
// stays, in plain words ("" when none is left). A committed pack whose
// files cannot be moved in is a runtime failure: the store would be
// neither the old one nor the new one.
std::string FinishInterruptedPack(const StoreSettings& files);

// Start-up: takes the news lock and finishes or undoes an interrupted pack.
void RecoverInterruptedPack(const StoreSettings& files);

// Commits a pack whose new files (host paths) are complete and synced, and
// moves them in. The caller holds the news lock. Until the marker is there
// nothing is committed, and a failure leaves the old store as it was.
void CommitPack(const StoreSettings& files, const std::string& newDataPath, const std::string& newIndexPath);

// The marker's host path: a pack is committed once it is there.
std::string PackMarkerPath(const StoreSettings& files);
// True once a pack is committed: the marker is there.
bool PackCommitted(const StoreSettings& files);

// True while a committed pack's files may be on their way in: the marker is
// there and the new index not yet renamed. Between the two renames the data
// file is new and the index old, so a reader must not take that pair.
bool PackCommitting(const StoreSettings& files);

// The lock every writer of the news files holds while it writes: it waits for
// other writers and PACK, then finishes an interrupted pack before the writer
// touches anything, so that nothing it writes can be dropped by a later
// recovery.
class StoreWriteLock {
 public:
  explicit StoreWriteLock(const StoreSettings& files);
  StoreWriteLock(const StoreWriteLock&) = delete;
  StoreWriteLock& operator=(const StoreWriteLock&) = delete;

 private:
  NewsLock lock_;
};

}  // namespace korvel
