#include "store/pack_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "store/news_files.h"
#include "store/store_settings.h"

namespace korvel {

namespace {

std::string HostFile(const StoreSettings& files, const char* extension) {
  return platform::HostPath(files.FileName(extension));
}

bool Exists(const std::string& hostPath) {
  struct stat st;
  return ::lstat(hostPath.c_str(), &st) == 0;
}

[[noreturn]] void FailErrno(int fallback, const std::string& why) {
  int code = platform::DosErrorFromErrno(errno);
  platform::RunErrorAt(code != 0 ? code : fallback, why);
}

void RenameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    FailErrno(platform::rte::kAccessDenied, platform::FailureText("rename {} to " + to, from, errno));
}

// Removes a file of an interrupted pack; false when it is there and stays
// (a directory of that name, a directory that may not be written). Each one
// is logged the first time.
// The leftovers logged so far: each one once per run, however many writers
// meet it.
std::set<std::string> gLoggedLeftovers;

std::string RemoveLeftover(const StoreSettings& files, const char* extension) {
  std::string path = HostFile(files, extension);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  const int err = errno;
  // A read-only file system refuses even to remove what is not there.
  if (!Exists(path)) return {};
  if (gLoggedLeftovers.insert(path).second)
    files.LogEvent("Cannot remove leftover packing file \"" + files.DataBaseName + extension + "\".");
  return platform::FailureText("remove {}, left by a pack that was cut short", path, err);
}

}  // namespace

std::string FinishInterruptedPack(const StoreSettings& files) {
  std::string marker = PackMarkerPath(files);
  if (!Exists(marker)) {
    const std::string data = RemoveLeftover(files, ".PDA");
    const std::string index = RemoveLeftover(files, ".PID");
    return data.empty() ? index : data;
  }
  // Committed: the new files are complete, finish moving them in (the data
  // file first, as the pack itself does).
  std::string newData = HostFile(files, ".PDA"), newIndex = HostFile(files, ".PID");
  if (Exists(newData)) RenameOver(newData, platform::HostPath(files.DataFileName()));
  if (Exists(newIndex)) RenameOver(newIndex, platform::HostPath(files.IndexFileName()));
  SyncNewsDirectory(files);
  std::string stays = RemoveLeftover(files, ".PCK");
  SyncNewsDirectory(files);
  return stays;
}

void RecoverInterruptedPack(const StoreSettings& files) {
  NewsLock lock(files);
  FinishInterruptedPack(files);
}

void CommitPack(const StoreSettings& files, const std::string& newDataPath, const std::string& newIndexPath) {
  std::string marker = PackMarkerPath(files);
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) FailErrno(platform::rte::kAccessDenied, platform::FailureText("create", marker, errno));
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(marker.c_str());
    platform::RunErrorAt(platform::rte::kDiskWrite, platform::FailureText("write", marker, err));
  }
  ::close(fd);
  SyncNewsDirectory(files);  // committed from here on

  RenameOver(newDataPath, platform::HostPath(files.DataFileName()));
  RenameOver(newIndexPath, platform::HostPath(files.IndexFileName()));
  SyncNewsDirectory(files);
  RemoveLeftover(files, ".PCK");  // the store is whole either way
}

std::string PackMarkerPath(const StoreSettings& files) { return HostFile(files, ".PCK"); }

bool PackCommitted(const StoreSettings& files) { return Exists(PackMarkerPath(files)); }

bool PackCommitting(const StoreSettings& files) { return PackCommitted(files) && Exists(HostFile(files, ".PID")); }

StoreWriteLock::StoreWriteLock(const StoreSettings& files) : lock_(files) { FinishInterruptedPack(files); }

}  // namespace korvel
