/*
 * Creates files and directories for the running user and keeps a table of paths to delete when the
 * program ends. RemoveAtExit puts a path in a free slot and hooks RemoveLeftovers into the exit
 * chain on its first call; ForgetAtExit frees the slot again. A slot whose first byte is zero is
 * free, which holds for the whole table at the start.
 */
#include "platform/os/private_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/os/exit_chain.h"

namespace korvel::platform {

namespace {

// Paths the exit chain removes: a fixed table, as the chain may run from a
// signal handler.
constexpr int kMaxPaths = 4;
char gPaths[kMaxPaths][PATH_MAX];
bool gHooked = false;

void RemoveLeftovers() {
  for (auto& path : gPaths) {
    if (path[0] == '\0') continue;
    RemoveTree(path);
    path[0] = '\0';
  }
}

}  // namespace

int CreatePrivateFile(const std::string& hostPath, bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd;
  do {
    fd = ::open(hostPath.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A device or a fifo of that name is no file to write for a program.
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = EACCES;
    return -1;
  }
  return fd;
}

bool WriteAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure too, since repeating it might never end. A short write goes
    // on: with 4 of 10 bytes taken, the next round offers the other 6.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string MakePrivateDirectory(const std::string& baseDir, std::string_view prefix) {
  std::string name = baseDir.empty() ? std::string(".") : baseDir;
  if (name.back() != '/') name += '/';
  name.append(prefix);
  name += "XXXXXX";
  // Replaces the six X in place, so name holds the real path afterwards.
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name;
}

void RemoveTree(const std::string& hostPath) {
  std::error_code ec;
  // With the error code given, a failed removal does not throw; a path that is already gone is no
  // error.
  std::filesystem::remove_all(hostPath, ec);
}

void RemoveAtExit(const std::string& hostPath) {
  if (!gHooked) {
    PushExitProc(RemoveLeftovers);
    gHooked = true;
  }
  // The terminating null needs a place as well, so the longest path kept has PATH_MAX - 1 bytes.
  if (hostPath.empty() || hostPath.size() >= PATH_MAX) return;
  for (auto& path : gPaths) {
    if (path[0] != '\0') continue;
    std::memcpy(path, hostPath.c_str(), hostPath.size() + 1);
    return;
  }
}

void ForgetAtExit(const std::string& hostPath) {
  for (auto& path : gPaths)
    if (hostPath == path) path[0] = '\0';
}

bool WorldWritable(const std::string& hostDir) {
  struct stat st{};
  // A directory that cannot be examined counts as writable by anybody, the cautious answer.
  if (::stat(hostDir.empty() ? "." : hostDir.c_str(), &st) != 0) return true;
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace korvel::platform
