#include "host/memory_swap.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstddef>

#include "platform/os/dos_path.h"
#include "platform/os/private_files.h"

// Defined by the sanitizers' runtime when one is linked in.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace korvel {

namespace {

uint64_t HeapInUse() {
  // A sanitizer's allocator takes the place of glibc's, whose figures then
  // read nothing: ask the allocator that serves the program.
  if (__sanitizer_get_current_allocated_bytes != nullptr) {
    if (const size_t bytes = __sanitizer_get_current_allocated_bytes(); bytes > 0) return bytes;
  }
  const struct mallinfo2 info = mallinfo2();
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
  return std::string(cwd) + "/" + path;
}

// A swap file left by a door that was killed: a plain file of this user's.
bool RemoveStale(const std::string& path) {
  // lstat judges the name itself, so a symbolic link fails the regular-file test and is left
  // alone.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

bool SwapFile::Prepare(const std::string& name) {
  if (fd_ >= 0 || name.empty()) return false;
  const uint64_t bytes = HeapInUse();
  if (bytes == 0) return false;
  const std::string path = AbsolutePath(platform::HostPath(name));
  if (path.empty()) return false;
  std::string dir = platform::DirectoryPart(path);
  if (platform::WorldWritable(dir)) return false;
  struct statvfs fs{};
  if (::statvfs(dir.c_str(), &fs) != 0) return false;
  if (bytes >= static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize) return false;
  int fd = platform::CreatePrivateFile(path, true);
  if (fd < 0 && errno == EEXIST && RemoveStale(path)) fd = platform::CreatePrivateFile(path, true);
  if (fd < 0) return false;
  if (::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  fd_ = fd;
  path_ = path;
  bytes_ = bytes;
  platform::RemoveAtExit(path);
  return true;
}

void SwapFile::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  platform::ForgetAtExit(path_);
  fd_ = -1;
  path_.clear();
}

}  // namespace korvel
