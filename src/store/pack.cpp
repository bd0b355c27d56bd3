// PACK: rewrites the index and data files without the dropped items and the
// dead bytes.
//
// The rewrite is crash-safe: the new files are written completely and
// synced, then committed and moved in (store/pack_journal.h), so the store is
// always either the old one or the new one. A failure before the commit (a
// full disk, the file-size limit) removes the new files and leaves the old
// store as it was. Only whole records are copied, so a torn index tail
// (a write cut short) goes, and is logged.
#include "store/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "platform/screen/console.h"
#include "store/news_files.h"
#include "store/news_lock.h"
#include "store/pack_journal.h"
#include "store/seal.h"
#include "store/store_settings.h"
#include "store/whole_records.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

namespace {

void ConsoleLine(std::string_view text) { platform::ConsoleWrite(std::string(text) + "\r\n"); }

// The new files of the pack under way and its commit marker, for the exit
// chain: the new files are removed on any way out before the pack is
// committed.
struct PackUnderWay {
  std::string NewData, NewIndex, Marker;
  bool Guarded = false;  // the exit chain removes them
};
PackUnderWay gPackUnderWay;

bool Exists(const std::string& hostPath) {
  struct stat st;
  return ::lstat(hostPath.c_str(), &st) == 0;
}

void RemoveUncommittedFiles() {
  PackUnderWay& pack = gPackUnderWay;
  if (!pack.NewData.empty() && !Exists(pack.Marker)) {
    ::unlink(pack.NewData.c_str());
    if (!pack.NewIndex.empty()) ::unlink(pack.NewIndex.c_str());
  }
  pack.NewData.clear();
  pack.NewIndex.clear();
}

[[noreturn]] void FailWrite(const std::string& path, ssize_t result) {
  // A write that takes nothing has found no room.
  platform::RunErrorAt(platform::rte::kDiskWrite, platform::FailureText("write", path, result < 0 ? errno : ENOSPC));
}

void WriteAll(int fd, const std::string& path, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) FailWrite(path, w);
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Writes the new data file from pieces of the old one. The old file is read
// a window at a time into one buffer, and the kept pieces in the window are
// gathered into one vectored write, so that the pack needs the memory of a
// small program whatever the size of the store. A piece out of the file's
// order (a text saved over an item, an item moved) is read by itself into a
// buffer of its own, so that no window is read for one piece and the window
// stays for the pieces that follow in order. Write-back is started as the
// data goes out so that the final sync has little left to wait for.
class TextCopier {
 public:
  TextCopier(platform::DosFile& in, platform::DosFile& out)
      : inFd_(in.Fd()), inSize_(in.Size()), outFd_(out.Fd()), inPath_(in.HostName()), outPath_(out.HostName()) {}

  int64_t OldSize() const { return inSize_; }
  int64_t Written() const { return outSize_ + pendingBytes_; }

  // Appends bytes [offset, offset + length) of the old file (already clipped).
  void Copy(int64_t offset, int64_t length) {
    while (length > 0) {
      if (offset < windowStart_ || offset >= windowStart_ + windowLength_) {
        const bool inOrder = offset >= lastEnd_ && offset - lastEnd_ < static_cast<int64_t>(kWindowBytes);
        if (!inOrder) {
          CopyAside(offset, length);
          return;
        }
        Flush();
        Fill(offset, static_cast<int64_t>(kWindowBytes));
        if (windowLength_ == 0) return;  // the old file ended early
      }
      const int64_t take = std::min(length, windowStart_ + windowLength_ - offset);
      char* from = window_.get() + (offset - windowStart_);
      // Neighbouring pieces become one.
      if (!pieces_.empty() && static_cast<char*>(pieces_.back().iov_base) + pieces_.back().iov_len == from) {
        pieces_.back().iov_len += static_cast<size_t>(take);
      } else {
        if (pieces_.size() == kMaxPieces) Flush();
        pieces_.push_back({from, static_cast<size_t>(take)});
      }
      pendingBytes_ += take;
      offset += take;
      length -= take;
      lastEnd_ = offset;
    }
  }

  // Everything copied: the rest written (the sync that follows writes it
  // back).
  void Finish() { Flush(); }

 private:
  // A window of 1 MB copied as fast as a mapping of the whole file did;
  // smaller ones cost more calls than they save.
  static constexpr size_t kWindowBytes = 1 << 20;
  static constexpr size_t kMaxPieces = 1024;  // IOV_MAX
  static constexpr int64_t kWriteBackBytes = 2 << 20;

  // Reads up to `size` bytes of the old file from `offset` into the window.
  void Fill(int64_t offset, int64_t size) {
    windowStart_ = offset;
    windowLength_ = ReadOld(window_, offset, size);
  }

  // Copies a piece out of the file's order through its own buffer, the
  // pieces gathered before it going first.
  void CopyAside(int64_t offset, int64_t length) {
    Flush();
    while (length > 0) {
      const int64_t got = ReadOld(aside_, offset, length);
      if (got == 0) break;  // the old file ended early
      WriteAll(outFd_, outPath_, aside_.get(), static_cast<size_t>(got));
      outSize_ += got;
      offset += got;
      length -= got;
    }
    lastEnd_ = offset;
    StartWriteBack();
  }

  // Reads up to `size` bytes (a window at most) of the old file from
  // `offset` into `buffer`; returns how many there were. A buffer is made
  // when it is first needed, not cleared: a pack that copies nothing (an
  // empty store) pays nothing for it.
  int64_t ReadOld(std::unique_ptr<char[]>& buffer, int64_t offset, int64_t size) {
    if (buffer == nullptr) buffer = std::make_unique_for_overwrite<char[]>(kWindowBytes);
    const int64_t want = std::min({size, static_cast<int64_t>(kWindowBytes), inSize_ - offset});
    int64_t got = 0;
    while (got < want) {
      ssize_t r = ::pread(inFd_, buffer.get() + got, static_cast<size_t>(want - got), offset + got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) platform::RunErrorAt(platform::rte::kDiskRead, platform::FailureText("read", inPath_, errno));
      if (r == 0) break;
      got += r;
    }
    return got;
  }

  // Writes the gathered pieces.
  void Flush() {
    size_t first = 0;
    while (first < pieces_.size()) {
      int count = static_cast<int>(pieces_.size() - first);
      ssize_t w = ::writev(outFd_, &pieces_[first], count);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) FailWrite(outPath_, w);
      outSize_ += w;
      pendingBytes_ -= w;
      size_t left = static_cast<size_t>(w);
      while (first < pieces_.size() && left >= pieces_[first].iov_len) left -= pieces_[first++].iov_len;
      if (left > 0) {
        pieces_[first].iov_base = static_cast<char*>(pieces_[first].iov_base) + left;
        pieces_[first].iov_len -= left;
      }
    }
    pieces_.clear();
    StartWriteBack();
  }

  // In steps of 2 MB: a start for every window's write cost more.
  void StartWriteBack() {
    if (outSize_ - syncedTo_ >= kWriteBackBytes) {
      ::sync_file_range(outFd_, syncedTo_, outSize_ - syncedTo_, SYNC_FILE_RANGE_WRITE);
      syncedTo_ = outSize_;
    }
  }

  int inFd_;
  int64_t inSize_;
  int outFd_;
  std::string inPath_, outPath_;                // for the plain line of a failure
  std::unique_ptr<char[]> window_;
  std::unique_ptr<char[]> aside_;               // a piece out of the file's order
  int64_t windowStart_ = 0, windowLength_ = 0;  // the part of the old file in window_
  int64_t lastEnd_ = 0;                         // where the last piece copied ended
  std::vector<iovec> pieces_;                   // kept pieces in window_, not yet written
  int64_t pendingBytes_ = 0;
  int64_t outSize_ = 0;
  int64_t syncedTo_ = 0;
};

// Shows the progress figure only when it changes; the console looks the same
// as rewriting every figure, without a write per record.
class Progress {
 public:
  void Show(int percent) {
    if (percent == last_) return;
    last_ = percent;
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%\b\b\b\b", percent);
    platform::ConsoleWrite(text);
  }

 private:
  int last_ = -1;
};

// Every record whole from one read. PACK holds the lock that each writer
// of a record in place takes, so no record changes under its reads; and it
// refuses no record for its seal, so none is read twice.
void ReadIndexBatch(platform::DosFile& index, int32_t first, int32_t count, std::vector<uint8_t>& into) {
  into.resize(static_cast<size_t>(count) * NewsIndexRecord::kSize);
  if (ReadWholeRecords(index, first, count, into.data()) != count)
    platform::RunErrorAt(platform::rte::kDiskRead,
                         platform::FailureText("read records " + std::to_string(first) + " to " +
                                                   std::to_string(first + count - 1) + " of",
                                               index.HostName(), std::string_view("they are not whole in the file")));
}

constexpr int32_t kBatch = 4096;  // records per index read and write

// Bytes of a text that exist in a data file of the given size.
int64_t ExistingBytes(const NewsIndexRecord& rec, int64_t dataSize) {
  int64_t offset = rec.TextOffset(), length = rec.TextLength();
  if (offset < 0 || offset >= dataSize || length <= 0) return 0;
  return std::min(length, dataSize - offset);
}

// True when packing would give the very same files: nothing dropped, texts
// already back to back from offset 0 without dead bytes, every seal as it
// would be rewritten. Such a store is left as it is.
bool PackChangesNothing(platform::DosFile& index, int32_t total, int64_t dataSize, int32_t today) {
  std::vector<uint8_t> in;
  NewsIndexRecord rec;
  int64_t expected = 0;
  for (int32_t first = 0; first < total; first += kBatch) {
    int32_t count = std::min(kBatch, total - first);
    ReadIndexBatch(index, first, count, in);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* raw = in.data() + static_cast<size_t>(i) * NewsIndexRecord::kSize;
      std::copy_n(raw, NewsIndexRecord::kSize, rec.bytes.data());
      if (PackDrops(rec, today) || rec.TextOffset() != expected) return false;
      expected += ExistingBytes(rec, dataSize);
      ApplySeal(rec);
      if (!std::equal(rec.bytes.begin(), rec.bytes.end(), raw)) return false;
    }
  }
  return expected == dataSize;
}

void SyncFile(platform::DosFile& file) {
  if (::fsync(file.Fd()) != 0)
    platform::RunErrorAt(platform::rte::kDiskWrite, platform::FailureText("write", file.HostName(), errno));
}

}  // namespace

int PackPercent(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  return static_cast<int>((done * 200 + total) / (total * 2));
}

bool PackDrops(const NewsIndexRecord& rec, int32_t todayJulian) {
  if (rec.Deleted()) return true;
  if (rec.DeletionDays() == 0) return false;
  std::string date = rec.PostDate();
  auto field = [&](size_t pos) { return pos < date.size() ? TextToLong(date.substr(pos, 2)) : 0; };
  int32_t month = field(0), day = field(3), year = FullYear(field(6));
  return JulianDay(month, day, year) + rec.DeletionDays() - todayJulian <= 0;
}

namespace {

// The old pair of files and the new one of a pack.
struct PackFiles {
  platform::DosFile index, data, newIndex, newData;
};

// Creates the new files beside the old ones, removed again by the exit
// chain until the pack is committed. When either cannot be made, or a
// leftover of an interrupted pack that cannot be removed would be taken for
// them (`leftover` says why it stays), PACK stops: "* Error opening
// temporary packing file.", exit code 100.
void CreateNewFiles(const StoreSettings& files, const std::string& leftover, PackFiles& pack) {
  int err = leftover.empty()
                ? pack.newData.TryCreate(files.FileName(".PDA"), files.ShareMode(platform::mode::kWriteDenyNone))
                : platform::rte::kAccessDenied;
  std::string why = leftover.empty() ? pack.newData.FailureText() : leftover;
  if (err == 0) {
    gPackUnderWay.NewData = pack.newData.HostName();
    gPackUnderWay.Marker = PackMarkerPath(files);
    if (!gPackUnderWay.Guarded) platform::PushExitProc(RemoveUncommittedFiles);
    gPackUnderWay.Guarded = true;
    err = pack.newIndex.TryCreate(files.FileName(".PID"), files.ShareMode(platform::mode::kWriteDenyNone));
    if (err == 0) gPackUnderWay.NewIndex = pack.newIndex.HostName();
    why = pack.newIndex.FailureText();
  }
  if (err != 0) {
    if (pack.newData.IsOpen()) pack.newData.Close();
    RemoveUncommittedFiles();
    ConsoleLine("* Error opening temporary packing file.");
    platform::Halt(100, why);
  }
}

// A store that packing would give back unchanged: the progress runs to its
// end, the new files go and the old ones stay.
void LeaveStoreAsItIs(const StoreSettings& files, PackFiles& pack, int32_t total, Progress& progress) {
  for (int32_t n = 1; n <= total; ++n) progress.Show(PackPercent(n, total));
  pack.newData.Close();
  pack.newIndex.Close();
  RemoveUncommittedFiles();
  pack.index.Close();
  pack.data.Close();
  ConsoleLine("Complete.");
  files.LogEvent("Deleted: 0");
  ConsoleLine("Deleted: 0");
}

// Copies the records that stay, in batches, into the new index, and the
// bytes of their texts back to back into the new data file, each record
// pointing at its text's new place and sealed afresh. Returns how many
// records were dropped.
int64_t CopyKeptItems(PackFiles& pack, int32_t total, int32_t today, TextCopier& copier, Progress& progress) {
  std::vector<uint8_t> in, out;
  NewsIndexRecord rec;
  int64_t dropped = 0;
  for (int32_t first = 0; first < total; first += kBatch) {
    int32_t count = std::min(kBatch, total - first);
    ReadIndexBatch(pack.index, first, count, in);
    out.clear();
    for (int32_t i = 0; i < count; ++i) {
      std::copy_n(in.data() + static_cast<size_t>(i) * NewsIndexRecord::kSize, NewsIndexRecord::kSize,
                  rec.bytes.data());
      progress.Show(PackPercent(first + i + 1, total));
      if (PackDrops(rec, today)) {
        ++dropped;
        continue;
      }
      // Only the bytes that exist are copied; TextLength is kept.
      int64_t newOffset = copier.Written();
      if (newOffset > INT32_MAX)
        platform::RunErrorAt(platform::rte::kDiskWrite,
                             platform::FailureText("write", pack.newData.HostName(),
                                                   std::string_view("the texts would pass 2 GB, which the index cannot point into")));
      copier.Copy(rec.TextOffset(), ExistingBytes(rec, copier.OldSize()));
      rec.SetTextOffset(static_cast<int32_t>(newOffset));
      ApplySeal(rec);
      out.insert(out.end(), rec.bytes.begin(), rec.bytes.end());
    }
    if (!out.empty()) WriteAll(pack.newIndex.Fd(), pack.newIndex.HostName(), out.data(), out.size());
  }
  copier.Finish();
  return dropped;
}

// Both new files complete and on disk, then the pack committed and its
// files moved in.
void CommitNewFiles(const StoreSettings& files, PackFiles& pack) {
  SyncFile(pack.newData);
  SyncFile(pack.newIndex);
  pack.newData.Close();
  pack.newIndex.Close();
  pack.index.Close();
  pack.data.Close();
  CommitPack(files, gPackUnderWay.NewData, gPackUnderWay.NewIndex);
  gPackUnderWay.NewData.clear();
  gPackUnderWay.NewIndex.clear();
}

void ReportPack(const StoreSettings& files, int64_t tornTail, int64_t dropped) {
  ConsoleLine("Complete.");
  if (tornTail > 0) files.LogEvent("Dropped a torn index tail of " + std::to_string(tornTail) + " bytes.");
  std::string deleted = "Deleted: " + std::to_string(dropped);
  files.LogEvent(deleted);
  ConsoleLine(deleted);
}

}  // namespace

void PackNews(const StoreSettings& files) {
  NewsLock lock(files);  // held to the end: POSTs and other PACKs wait
  PackFiles pack;
  CreateNewFiles(files, FinishInterruptedPack(files), pack);
  pack.index.Open(files.IndexFileName(), files.ShareMode(platform::mode::kReadDenyNone));
  pack.data.Open(files.DataFileName(), files.ShareMode(platform::mode::kReadDenyNone));

  platform::ConsoleWrite("Packing data file \"" + files.DataBaseName + "\"... ");

  const int32_t total = RecordCount(pack.index);
  // Bytes after the last whole record were never a record: the new index
  // leaves them out.
  const int64_t tornTail = pack.index.Size() - static_cast<int64_t>(total) * NewsIndexRecord::kSize;
  const int32_t today = TodayJulian();
  TextCopier copier(pack.data, pack.newData);
  Progress progress;

  if (tornTail == 0 && PackChangesNothing(pack.index, total, copier.OldSize(), today)) {
    LeaveStoreAsItIs(files, pack, total, progress);
    return;
  }
  const int64_t dropped = CopyKeptItems(pack, total, today, copier, progress);
  CommitNewFiles(files, pack);
  ReportPack(files, tornTail, dropped);
}

}  // namespace korvel
