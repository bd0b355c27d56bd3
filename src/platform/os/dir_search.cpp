/*
 * Lists a host directory the way a DOS search would. FindAll cuts the pattern into directory and
 * name, maps the directory to a host path and keeps the entries that pass the wildcard, the file
 * type and the attribute mask; FindFirst takes the head of that sorted list. A directory that
 * cannot be opened gives an empty result and an entry that cannot be examined is left out, neither
 * with an error.
 */
#include "platform/os/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>

#include "platform/os/dos_path.h"

namespace korvel::platform {
namespace {

// toupper is undefined for negative values, which a plain char above 127 can be, hence the cast.
char Fold(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// One part (name or extension) of an 8.3 match: "*" takes the rest of the
// part, "?" takes one character or nothing once the name part has run out.
bool MatchPart(std::string_view pattern, std::string_view name) {
  size_t n = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    char pc = pattern[p];
    // Whatever follows the star in this part is ignored, so "*A" matches like "*".
    if (pc == '*') return true;
    if (pc == '?') {
      if (n < name.size()) ++n;
      continue;
    }
    if (n >= name.size() || Fold(pc) != Fold(name[n])) return false;
    ++n;
  }
  return n == name.size();
}

// Splits at the last dot; a leading dot belongs to the name (".profile").
void SplitName(std::string_view full, std::string_view& base, std::string_view& ext) {
  size_t dot = full.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    base = full;
    ext = std::string_view();
  } else {
    base = full.substr(0, dot);
    ext = full.substr(dot + 1);
  }
}

DateTime StampOf(time_t mtime) {
  struct tm t {};
  localtime_r(&mtime, &t);
  DateTime dt;
  dt.year = t.tm_year + 1900;
  dt.month = t.tm_mon + 1;
  dt.day = t.tm_mday;
  dt.hour = t.tm_hour;
  dt.minute = t.tm_min;
  dt.second = t.tm_sec & ~1;  // DOS stamps keep seconds in steps of two
  dt.hundredths = 0;
  dt.weekday = t.tm_wday;
  return dt;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  std::string_view pb, pe, nb, ne;
  SplitName(pattern, pb, pe);
  SplitName(name, nb, ne);
  // A pattern without a dot has an empty extension, so "*" finds "README" but not "README.TXT";
  // "*.*" finds both.
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

std::vector<DirEntry> FindAll(std::string_view dosPattern, uint8_t attributeMask) {
  std::vector<DirEntry> entries;
  std::string dirPart = DirectoryPart(dosPattern);
  // The length serves as an offset, so DirectoryPart must return an unaltered leading piece of the
  // pattern.
  std::string_view pattern = dosPattern.substr(dirPart.size());
  if (dirPart.empty() && pattern.size() >= 2 && pattern[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(pattern[0]))) {
    dirPart = std::string(pattern.substr(0, 2));  // "C:NAME": the drive's directory
    pattern.remove_prefix(2);
  }
  if (pattern.empty()) return entries;
  std::string dir = dirPart.empty() ? std::string(".") : HostPath(dirPart);
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return entries;
  while (struct dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (!WildcardMatch(pattern, name)) continue;
    std::string full = dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
    struct stat st {};
    // stat follows links: a link is listed as what it points to, and a dangling one is skipped.
    if (stat(full.c_str(), &st) != 0) continue;
    uint8_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
      attributes = attr::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
      attributes = attr::kArchive;
      if ((st.st_mode & S_IWUSR) == 0) attributes |= attr::kReadOnly;
    } else {
      continue;  // devices, pipes and sockets are no files to DOS
    }
    if (name[0] == '.') attributes |= attr::kHidden;
    // Only these two attributes can exclude an entry; a directory whose name starts with a dot
    // needs both bits in the mask, 0x12.
    if ((attributes & attr::kDirectory) && !(attributeMask & attr::kDirectory)) continue;
    if ((attributes & attr::kHidden) && !(attributeMask & attr::kHidden)) continue;
    DirEntry entry;
    entry.name = std::string(name);
    entry.hostPath = std::move(full);
    // Larger sizes are capped, not wrapped: a 5 GB file shows 4294967295.
    entry.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    entry.attributes = attributes;
    entry.stamp = StampOf(st.st_mtime);
    entries.push_back(std::move(entry));
  }
  closedir(d);
  // readdir promises no order. The comparison is bytewise, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// Reads and sorts the whole directory on each call, so a repeated call starts over and does not
// move on to the next entry.
std::optional<DirEntry> FindFirst(std::string_view dosPattern, uint8_t attributeMask) {
  std::vector<DirEntry> all = FindAll(dosPattern, attributeMask);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

}  // namespace korvel::platform
