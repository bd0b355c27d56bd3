// Changes to items already in the index, made by EDIT: a record written back
// over itself, and a record moved to another position. Several nodes share
// the index, and a PACK, a move or a rewrite on another node shifts or
// replaces records while the SysOp looks at one. So each change is made
// under the news lock (StoreWriteLock), on the index opened afresh, and only
// while the positions it changes still hold, byte for byte, the records the
// SysOp had read; otherwise nothing is written and the result is false.
#pragma once
#include <cstdint>

#include "store/news_record.h"
#include "store/store_settings.h"

namespace korvel {

// Whether record n of the index, read afresh now, is `expected` byte for
// byte. The caller holds the news lock, so that the answer still holds when
// it writes.
bool IndexHolds(const StoreSettings& files, int32_t n, const NewsIndexRecord& expected);

// Writes `record` over record n (as it is: sealing it is the caller's
// business), and syncs it, when record n is still `opened`.
bool RewriteRecord(const StoreSettings& files, int32_t n, const NewsIndexRecord& opened,
                   const NewsIndexRecord& record);

// Moves record `from` to stand in front of the record at `before`, when they
// are still `moved` and `target`: the records between shift by one place,
// and every record is copied byte for byte, so its seal stays valid. With
// `before` equal to `from` or `from` + 1 nothing moves (true). The records
// of the range are read, rearranged and written back in one write, synced.
bool MoveRecord(const StoreSettings& files, int32_t from, int32_t before, const NewsIndexRecord& moved,
                const NewsIndexRecord& target);

}  // namespace korvel
