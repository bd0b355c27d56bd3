#include "store/pack_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "store/news_files.h"
#include "store/store_settings.h"

namespace korvel {

namespace {

std::string HostFile(const char* extension) { return platform::HostPath(NewsFileName(extension)); }

bool Exists(const std::string& hostPath) {
  struct stat st;
  return ::lstat(hostPath.c_str(), &st) == 0;
}

[[noreturn]] void FailErrno(int fallback) {
  int code = platform::DosErrorFromErrno(errno);
  platform::RunErrorAt(code != 0 ? code : fallback);
}

void RenameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) FailErrno(platform::rte::kAccessDenied);
}

// Removes a file of an interrupted pack; false when it is there and stays
// (a directory of that name, a directory that may not be written). Each one
// is logged the first time.
bool RemoveLeftover(const char* extension) {
  std::string path = HostFile(extension);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  static std::set<std::string> logged;
  if (logged.insert(path).second)
    StoreLog("Cannot remove leftover packing file \"" + Store().DataBaseName + extension + "\".");
  return false;
}

}  // namespace

bool FinishInterruptedPack() {
  std::string marker = HostFile(".PCK");
  if (!Exists(marker)) {
    bool data = RemoveLeftover(".PDA");
    bool index = RemoveLeftover(".PID");
    return data && index;
  }
  // Committed: the new files are complete, finish moving them in (the data
  // file first, as the pack itself does).
  std::string newData = HostFile(".PDA"), newIndex = HostFile(".PID");
  if (Exists(newData)) RenameOver(newData, platform::HostPath(DataFileName()));
  if (Exists(newIndex)) RenameOver(newIndex, platform::HostPath(IndexFileName()));
  SyncNewsDirectory();
  bool removed = RemoveLeftover(".PCK");
  SyncNewsDirectory();
  return removed;
}

void RecoverInterruptedPack() {
  NewsLock lock;
  FinishInterruptedPack();
}

void CommitPack(const std::string& newDataPath, const std::string& newIndexPath) {
  std::string marker = HostFile(".PCK");
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) FailErrno(platform::rte::kAccessDenied);
  if (::fsync(fd) != 0) {
    ::close(fd);
    ::unlink(marker.c_str());
    platform::RunErrorAt(platform::rte::kDiskWrite);
  }
  ::close(fd);
  SyncNewsDirectory();  // committed from here on

  RenameOver(newDataPath, platform::HostPath(DataFileName()));
  RenameOver(newIndexPath, platform::HostPath(IndexFileName()));
  SyncNewsDirectory();
  RemoveLeftover(".PCK");  // the store is whole either way
}

bool PackCommitted() { return Exists(HostFile(".PCK")); }

bool PackCommitting() { return PackCommitted() && Exists(HostFile(".PID")); }

StoreWriteLock::StoreWriteLock() { FinishInterruptedPack(); }

}  // namespace korvel
