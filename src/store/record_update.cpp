/*
 * Changes index records in place by comparing first and writing after. RewriteRecord and
 * MoveRecord take the StoreWriteLock, open the index, let Holds compare the positions concerned
 * with what the caller read earlier, and pass new and old bytes to WriteRecordsAt. The lock has to
 * come before the open: taking it may finish an interrupted pack, which renames a new index over
 * the old name, and a descriptor opened earlier would still point at the replaced file.
 */
#include "store/record_update.h"

#include <sys/stat.h>

#include <algorithm>
#include <source_location>
#include <vector>

#include "platform/os/dos_file.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "store/news_files.h"
#include "store/pack_journal.h"
#include "store/synced_writes.h"
#include "store/whole_records.h"

namespace korvel {

namespace {

constexpr int64_t kRecord = NewsIndexRecord::kSize;

using Where = std::source_location;

// The default argument is evaluated at the call, so `where` is the caller's line.
[[noreturn]] void FailWhole(platform::DosFile& index, int32_t first, int32_t count,
                           Where where = Where::current()) {
  platform::RunErrorAt(platform::rte::kDiskRead,
                       platform::FailureText("read " + std::to_string(count) + " record(s) from record " +
                                                 std::to_string(first) + " of",
                                             index.HostName(), std::string_view("the file does not hold them whole")),
                       where);
}

// Asked of the file each time; a partial record at the end is not counted.
int32_t WholeRecords(platform::DosFile& index) {
  struct stat st {};
  if (::fstat(index.Fd(), &st) != 0)
    platform::RunErrorAt(platform::rte::kDiskRead, platform::FailureText("look at", index.HostName(), errno));
  return static_cast<int32_t>(st.st_size / kRecord);
}

// A position outside the index is a plain false, since a pack may have shortened it; a short read
// within the size just measured is a runtime failure.
bool Holds(platform::DosFile& index, int32_t n, const NewsIndexRecord& expected) {
  if (n < 0 || n >= WholeRecords(index)) return false;
  NewsIndexRecord now;
  if (ReadWholeRecords(index, n, 1, now.bytes.data()) != 1) FailWhole(index, n, 1);
  return now.bytes == expected.bytes;
}

// Writes bytes over the index at record `first`, synced. On a failure the
// bytes that were there are put back before the runtime failure, so that no
// record is left torn or twice in the index.
void WriteRecordsAt(platform::DosFile& index, int32_t first, const uint8_t* bytes, const uint8_t* before,
                    size_t n, Where where = Where::current()) {
  const int64_t at = first * kRecord;
  if (WriteAllAt(index.Fd(), bytes, n, at) && Synced(index.Fd())) return;
  // Built before the old bytes go back, as those calls may change errno.
  const std::string why = platform::FailureText("write", index.HostName(), errno);
  WriteAllAt(index.Fd(), before, n, at);
  (void)Synced(index.Fd());
  platform::RunErrorAt(platform::rte::kDiskWrite, why, where);
}

void OpenForRewrite(const StoreSettings& files, platform::DosFile& index) {
  index.Open(files.IndexFileName(), files.ShareMode(platform::mode::kReadWriteDenyNone));
}

}  // namespace

bool IndexHolds(const StoreSettings& files, int32_t n, const NewsIndexRecord& expected) {
  platform::DosFile index;
  index.Open(files.IndexFileName(), files.ShareMode(platform::mode::kReadDenyNone));
  const bool holds = Holds(index, n, expected);
  index.Close();
  return holds;
}

bool RewriteRecord(const StoreSettings& files, int32_t n, const NewsIndexRecord& opened,
                   const NewsIndexRecord& record) {
  StoreWriteLock lock(files);
  platform::DosFile index;
  OpenForRewrite(files, index);
  const bool holds = Holds(index, n, opened);
  // `opened` can serve as the bytes to restore because Holds has just found it equal to the record
  // on disk.
  if (holds) WriteRecordsAt(index, n, record.bytes.data(), opened.bytes.data(), kRecord);
  index.Close();
  return holds;
}

bool MoveRecord(const StoreSettings& files, int32_t from, int32_t before, const NewsIndexRecord& moved,
                const NewsIndexRecord& target) {
  if (before == from || before == from + 1) return true;
  StoreWriteLock lock(files);
  platform::DosFile index;
  OpenForRewrite(files, index);
  // `before` must be an existing record, so a position just past the last one gives false.
  if (!Holds(index, from, moved) || !Holds(index, before, target)) {
    index.Close();
    return false;
  }
  // The range that changes: from the new place to the old one, or from the
  // old place to the one in front of `before`.
  const int32_t first = std::min(from, before), last = before < from ? from : before - 1;
  // Moving 5 before 2 changes records 2 to 5, four in all; moving 2 before 5 changes 2 to 4, and 5
  // stays put.
  const size_t count = static_cast<size_t>(last - first + 1);
  std::vector<uint8_t> was(count * kRecord);
  if (ReadWholeRecords(index, first, static_cast<int32_t>(count), was.data()) != static_cast<int32_t>(count))
    FailWhole(index, first, static_cast<int32_t>(count));
  std::vector<uint8_t> now(was);
  // When moving forward in the file's order to a lower number, this is the buffer's last record (2
  // 3 4 5 becomes 5 2 3 4); otherwise it is the first (2 3 4 becomes 3 4 2).
  const auto fromAt = now.begin() + (from - first) * kRecord;
  if (before < from)
    std::rotate(now.begin(), fromAt, fromAt + kRecord);  // the others shift one place on
  else
    std::rotate(fromAt, fromAt + kRecord, now.end());  // the others shift one place back
  WriteRecordsAt(index, first, now.data(), was.data(), now.size());
  index.Close();
  return true;
}

}  // namespace korvel
