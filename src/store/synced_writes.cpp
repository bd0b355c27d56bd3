/*
 * Repeats positioned reads and writes until the whole run has moved, since one system call may
 * move only part of it.
 */
#include "store/synced_writes.h"

#include <unistd.h>

#include <cerrno>

namespace korvel {

bool WriteAllAt(int fd, const void* bytes, size_t n, int64_t at) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    // A zero return does not set errno, which callers put in their failure text.
    if (w == 0) errno = ENOSPC;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

bool ReadAllAt(int fd, void* bytes, size_t n, int64_t at) {
  char* p = static_cast<char*>(bytes);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    // Zero here means the file ended early; errno is then not set.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}

bool Synced(int fd) { return ::fdatasync(fd) == 0 || errno == EINVAL; }

}  // namespace korvel
