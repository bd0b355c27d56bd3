#include "platform/os/node_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::platform {

namespace {

// The lock file opened for the flock alone: read-only, so that doors of
// other users may share a file one of them made; never through a link, and
// without waiting on a fifo of that name. -1 with errno set.
int OpenLockFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

std::string NodeLockPath(const std::string& hostDir, int node) {
  return hostDir + "NODE" + std::to_string(node) + ".LCK";
}

NodeClaim ClaimFreeNode(const std::string& hostDir, int first, int last) {
  NodeClaim claim;
  for (int node = first; node <= last; ++node) {
    const std::string path = NodeLockPath(hostDir, node);
    const int fd = OpenLockFile(path);
    if (fd < 0) {
      claim.Errno = errno;
      claim.Path = path;
      return claim;
    }
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
      // Held until the process ends: the descriptor is never closed.
      claim.Node = node;
      return claim;
    }
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) {
      claim.Errno = err;
      claim.Path = path;
      return claim;
    }
  }
  return claim;
}

}  // namespace korvel::platform
