// StoreItemText, the one writer of item texts, and the installation item.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <source_location>
#include <string>
#include <vector>

#include "platform/os/dos_file.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "store/news_files.h"
#include "store/pack_journal.h"
#include "store/record_update.h"
#include "store/seal.h"
#include "store/store_settings.h"
#include "store/synced_writes.h"
#include "store/text_store.h"
#include "store/whole_records.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr size_t kCopyBlock = 65536;

using Where = std::source_location;

// One save under way. It knows what the data file and the index were before
// it, so that a failure at any step puts both back.
class ItemSave {
 public:
  ItemSave(const StoreSettings& files, int32_t position) : files_(files), position_(position) {
    data_.Open(files_.DataFileName(), files_.ShareMode(platform::mode::kWriteDenyNone));
    dataBefore_ = data_.Size();
  }

  void AppendText(const char* bytes, size_t n, Where where = Where::current()) {
    // Offsets and lengths are 32-bit in the index; a text beyond that range
    // could not be found again.
    if (dataBefore_ + written_ + static_cast<int64_t>(n) > INT32_MAX)
      Fail(platform::rte::kDiskWrite,
           platform::FailureText("write", data_.HostName(), std::string_view("the data file would pass 2 GB, which the index cannot point into")),
           where);
    if (!WriteAllAt(data_.Fd(), bytes, n, dataBefore_ + written_))
      Fail(platform::rte::kDiskWrite, platform::FailureText("write", data_.HostName(), errno), where);
    written_ += static_cast<int64_t>(n);
  }

  int32_t WriteRecord(NewsIndexRecord& rec, Where where = Where::current()) {
    // The text is on disk before any record points at it.
    if (!Synced(data_.Fd())) Fail(platform::rte::kDiskWrite, platform::FailureText("write", data_.HostName(), errno), where);
    rec.SetTextOffset(static_cast<int32_t>(dataBefore_));
    rec.SetTextLength(static_cast<int32_t>(written_));
    rec.ZeroUnusedTextBytes();
    ApplySeal(rec);
    rec.SetDeleted(false);

    // An append goes after the last whole record, so that a torn tail is
    // overwritten instead of shifting every later record off its boundary.
    // A record rewritten in place is kept to be put back.
    int error = index_.TryOpen(
        files_.IndexFileName(),
        files_.ShareMode(position_ < 0 ? platform::mode::kWriteDenyNone : platform::mode::kReadWriteDenyNone));
    if (error != 0) Fail(error, index_.FailureText(), where);
    struct stat st {};
    if (::fstat(index_.Fd(), &st) != 0)
      Fail(platform::rte::kDiskRead, platform::FailureText("look at", index_.HostName(), errno), where);
    indexBefore_ = st.st_size;
    int32_t number = position_ < 0 ? static_cast<int32_t>(indexBefore_ / NewsIndexRecord::kSize) : position_;
    const int64_t at = static_cast<int64_t>(number) * NewsIndexRecord::kSize;
    if (position_ >= 0 && at + static_cast<int64_t>(NewsIndexRecord::kSize) <= indexBefore_)
      keptRecord_ = ReadWholeRecords(index_, number, 1, kept_.bytes.data()) == 1;
    recordAt_ = at;
    if (!WriteAllAt(index_.Fd(), rec.bytes.data(), NewsIndexRecord::kSize, at) || !Synced(index_.Fd()))
      Fail(platform::rte::kDiskWrite, platform::FailureText("write", index_.HostName(), errno), where);
    index_.Close();
    data_.Close();
    return number;
  }

  // Puts the index and the data file back as they were, the record first so
  // that none points at text about to go, and ends the run with what failed.
  [[noreturn]] void Fail(int code, const std::string& why, Where where) {
    if (index_.IsOpen()) {
      if (keptRecord_)
        WriteAllAt(index_.Fd(), kept_.bytes.data(), NewsIndexRecord::kSize, recordAt_);
      else if (indexBefore_ >= 0)
        (void)::ftruncate(index_.Fd(), static_cast<off_t>(indexBefore_));
      (void)::fdatasync(index_.Fd());
    }
    (void)::ftruncate(data_.Fd(), static_cast<off_t>(dataBefore_));
    (void)::fdatasync(data_.Fd());
    platform::RunErrorAt(code, why, where);
  }

 private:
  const StoreSettings& files_;
  int32_t position_;
  platform::DosFile data_, index_;
  int64_t dataBefore_ = 0, written_ = 0;
  int64_t indexBefore_ = -1, recordAt_ = 0;
  NewsIndexRecord kept_;
  bool keptRecord_ = false;
};

// The caller holds the StoreWriteLock.
int32_t SaveFileLocked(const StoreSettings& files, NewsIndexRecord& record, std::string_view fileName,
                       int32_t position) {
  platform::DosFile source;
  source.Open(fileName, files.ShareMode(platform::mode::kReadDenyNone));
  ItemSave save(files, position);
  std::vector<char> block(kCopyBlock);
  for (;;) {
    ssize_t n = ::read(source.Fd(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) save.Fail(platform::rte::kDiskRead, platform::FailureText("read", source.HostName(), errno), Where::current());
    if (n == 0) break;
    save.AppendText(block.data(), static_cast<size_t>(n));
  }
  source.Close();
  return save.WriteRecord(record);
}

int32_t SaveBytesLocked(const StoreSettings& files, NewsIndexRecord& record, std::string_view text,
                        int32_t position) {
  ItemSave save(files, position);
  for (size_t at = 0; at < text.size(); at += kCopyBlock)
    save.AppendText(text.data() + at, std::min(kCopyBlock, text.size() - at));
  return save.WriteRecord(record);
}

}  // namespace

int32_t StoreItemText(const StoreSettings& files, NewsIndexRecord& record, std::string_view fileName,
                      int32_t position) {
  StoreWriteLock lock(files);
  return SaveFileLocked(files, record, fileName, position);
}

int32_t StoreItemBytes(const StoreSettings& files, NewsIndexRecord& record, std::string_view text,
                       int32_t position, const NewsIndexRecord* unchanged) {
  StoreWriteLock lock(files);
  if (unchanged != nullptr && !IndexHolds(files, position, *unchanged)) return -1;
  return SaveBytesLocked(files, record, text, position);
}

std::string InstallationText() {
  static const char* const kLines[] = {
      ";JUSTIFY 79",
      "     Your SysOp has chosen to install |14NEWS|03, one of today's most versatile news",
      "doors.  With this installation, your SysOp will be able to display news for the",
      "users, while making use of several options that will save valuable online and",
      ";JUSTIFY 0",
      "maintenance time.",
      "",
      ";JUSTIFY 79",
      "     To |11ABORT|03 a news display, press the |09SPACE BAR|03.  On occasion, your SysOp may",
      "toggle news unabortable, or the modem speed/buffers may effectively disable all",
      "aborting; don't fret, it's nothing you can't read again.  To |11REREAD|03 a news",
      "display, hit |09(R)|03 when it comes to the end prompt.  Pressing |09(CR)|03 will move to",
      ";JUSTIFY 0",
      "the |11NEXT|03 available news bulletin (if there is one).",
      "",
      ";JUSTIFY 79",
      "     Please thank your SysOp for choosing to install |14NEWS|03 and help support",
      ";JUSTIFY 0",
      "your local board; I'm sure the SysOp could use your appreciation.",
  };
  std::string text;
  for (const char* line : kLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void WriteInstallationItem(const StoreSettings& files) {
  // Nodes that start together on a new installation all find the index
  // missing; the first one to get the lock creates it, the others leave it.
  StoreWriteLock lock(files);
  if (platform::DosExists(files.IndexFileName())) return;
  platform::DosFile index;
  index.Create(files.IndexFileName());
  index.Close();

  NewsIndexRecord rec;
  rec.ClearSealed();
  rec.SetAuthor("Dravik, " + files.ProgramName + " Author");
  rec.SetReadAcs("s0");
  rec.SetTitle("Quelnor NEWS Door Installation");
  rec.SetReadOnce(true);
  rec.SetAbortable(false);
  rec.SetDeletionDays(7);
  rec.SetReadingPause(10);
  rec.SetPostDate(DateMDY());
  rec.SetPostTime(TimeHM());

  SaveBytesLocked(files, rec, InstallationText(), -1);
  SyncNewsDirectory(files);  // the new index, and the data file start-up made, survive a power loss
}

}  // namespace korvel
