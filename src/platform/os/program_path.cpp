/*
 * Finds the start directory from up to three sources in turn. A name with a separator answers by
 * itself, a bare one is tried in each entry of SearchPath until one fits, and the link
 * /proc/self/exe is the last resort. The result is empty when that link cannot be read either.
 */
#include "platform/os/program_path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os/dos_path.h"

namespace korvel::platform {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  // Directories carry execute bits too, hence the test for a regular file.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string SearchPath() {
  if (const char* path = std::getenv("PATH"); path != nullptr) return path;
  const size_t n = confstr(_CS_PATH, nullptr, 0);
  std::string fallback(n, '\0');
  if (n > 0) confstr(_CS_PATH, fallback.data(), n);
  // The size from confstr counts the terminating null, which must not end up in the last entry.
  if (!fallback.empty() && fallback.back() == '\0') fallback.pop_back();
  return fallback;
}

std::string RunningProgramDirectory() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long path without saying so, so a full buffer is refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::string();
  return DirectoryPart(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace

std::string StartedFromDirectory(std::string_view argv0) {
  if (argv0.find_first_of("/\\") != std::string_view::npos) return DirectoryPart(argv0);
  if (!argv0.empty()) {
    const std::string path = SearchPath();
    size_t start = 0;
    // With <= an empty last entry counts: for "/bin:" the second round starts at 5, the size, and
    // looks in "./"; then start is 6 and the loop ends.
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string dir = path.substr(start, end - start);
      if (dir.empty()) dir = ".";
      if (dir.back() != '/') dir += '/';
      if (IsExecutableFile(dir + std::string(argv0))) return dir;
      start = end + 1;
    }
  }
  return RunningProgramDirectory();
}

}  // namespace korvel::platform
