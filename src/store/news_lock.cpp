#include "store/news_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/dos_path.h"

namespace korvel {

std::string LockFileName(const StoreSettings& files) { return files.FileName(".LCK"); }

NewsLock::NewsLock(const StoreSettings& files) {
  std::string path = platform::HostPath(LockFileName(files));
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A directory we cannot write to still lets us lock a lock file that is
  // already there; without either, nothing here can be written anyway.
  if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

NewsLock::~NewsLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace korvel
