// The one writer of item texts, and the installation item.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "store/news_record.h"
#include "store/store_settings.h"

namespace korvel {

// Saves an item's text and its record: the text is appended to
// the data file, the record's TextOffset and TextLength are set, it is sealed
// and its Deleted mark cleared, and it is written at `position` (-1: after
// the last whole record of the index; 0 or more: over that record); the
// caller's record is left as written. Returns the record's number. Every writer of items (POST, ADD, EDIT, the
// installation item) saves through here.
//
// All or nothing. It holds the news lock (StoreWriteLock: after other
// writers and PACK, and after an interrupted pack is put right), writes the
// text and syncs it, then writes the record and syncs it, and only then
// returns: the record never points at text that is not on disk. On any
// failure (a full disk, the file-size limit, a source that cannot be read)
// the data file and the index are cut back to what they were before, still
// under the lock, and the run ends with the runtime failure (101 for a
// write, 100 for a read) and its log line.
//
// StoreItemText takes the text from the named file (a file that cannot be
// opened is a runtime failure too), StoreItemBytes from memory.
//
// A text saved over an item that was read earlier (EDIT) passes the record
// as it was read: under the lock, before anything is written, the index must
// still hold it at `position` byte for byte, or nothing is written and the
// result is -1 (another node packed, moved or rewrote the index meanwhile).
int32_t StoreItemText(const StoreSettings& files, NewsIndexRecord& record, std::string_view fileName,
                      int32_t position);
int32_t StoreItemBytes(const StoreSettings& files, NewsIndexRecord& record, std::string_view text,
                       int32_t position, const NewsIndexRecord* unchanged = nullptr);

// Start-up, when the index is missing: creates it with the installation item
// (unless another node did so first).
void WriteInstallationItem(const StoreSettings& files);

// The text of the installation item, lines ended by CR LF.
std::string InstallationText();

}  // namespace korvel
