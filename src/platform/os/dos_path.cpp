/*
 * Turns DOS-style paths into host paths and splits program search lists. HostPath first settles
 * the root, then walks the path component by component, appending each to the result and scanning
 * the directory built so far when the exact name is missing. It reads the environment and the file
 * system but creates nothing, so a file that is yet to be made gets a usable path too.
 */
#include "platform/os/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

namespace korvel::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}

bool Exists(const std::string& path) {
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // gone.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Looks up a name in a directory ignoring the case of ASCII letters; the
// smallest of several candidates wins so the answer does not depend on the
// order readdir happens to give.
bool FindFolded(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    std::string candidate = e->d_name;
    // Comparison is by byte value, so upper case wins: of "news", "News" and "NEWS" the result is
    // "NEWS".
    if (!any || candidate < found) found = candidate;
    any = true;
  }
  closedir(d);
  return any;
}

}  // namespace

std::string HostPath(std::string_view dosPath) {
  std::string result;  // the part resolved so far, always ending in "/" or empty
  std::string_view rest = dosPath;
  if (HasDrive(rest)) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    std::string var = "KORVEL_DRIVE_";
    var += letter;
    const char* base = std::getenv(var.c_str());
    // An unset or empty variable means the root. "C:FOO" and "C:\FOO" give the same path, since
    // the loop below skips leading separators.
    result = (base != nullptr && *base != '\0') ? base : "/";
    if (!result.empty() && result.back() != '/') result += '/';
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    result = "/";
  }

  bool trailingSeparator = !rest.empty() && IsSeparator(rest.back());
  bool parentExists = true;  // once a component is missing, nothing below it exists
  size_t i = 0;
  bool first = true;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (start == i) break;
    std::string component(rest.substr(start, i - start));
    if (!first && !result.empty() && result.back() != '/') result += '/';
    first = false;
    // An exact match costs one lstat and beats any other spelling. With base /srv/dos holding only
    // DOORS, "C:\Doors\new.dat" becomes "/srv/dos/DOORS/new.dat".
    if (parentExists && component != "." && component != "..") {
      if (!Exists(result + component)) {
        std::string found;
        std::string dir = result.empty() ? std::string(".") : result;
        if (FindFolded(dir, component, found)) {
          component = found;
        } else {
          parentExists = false;
        }
      }
    }
    result += component;
  }
  if (trailingSeparator && !result.empty() && result.back() != '/') result += '/';
  if (result.empty() && !dosPath.empty()) result = ".";
  return result;
}

std::vector<std::string> PathDirectories() {
  std::vector<std::string> dirs;
  const char* env = std::getenv("PATH");
  if (env == nullptr) return dirs;
  std::string_view value = env;
  // A DOS list ("C:\DOS;C:\TOOLS") is split at ";", a Linux one at ":".
  bool dosList = value.find(';') != std::string_view::npos ||
                 (HasDrive(value) && (value.size() == 2 || IsSeparator(value[2])));
  char sep = dosList ? ';' : ':';
  size_t start = 0;
  // The last entry sets end to the size and start one past it, which ends the loop. Empty entries
  // are dropped, so "/bin::/usr/bin" gives two directories.
  while (start <= value.size()) {
    size_t end = value.find(sep, start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) dirs.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

std::string DirectoryPart(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
  if (pos == std::string_view::npos) return std::string();
  return std::string(path.substr(0, pos + 1));
}

}  // namespace korvel::platform
