/*
 * Keeps one fixed-size line per caller in a small file and finds it by a linear scan. MarkLine
 * writes the layout that ParseLine accepts, and MarkLine and FindLine both shape the name with
 * KeyName, so these must change together. FindReadMark scans under a shared flock; SaveReadMark
 * holds an exclusive one from its scan to its sync, so the line number it found stays right until
 * the write.
 */
#include "store/read_marks.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/dos_path.h"
#include "store/news_files.h"
#include "store/store_settings.h"
#include "store/synced_writes.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr size_t kLineSize = 64;
constexpr size_t kNameAt = 26, kNameSize = 36;

// Shortened and right-trimmed the way ParseLine returns a stored name, so the two compare equal;
// names alike in their first 36 characters share a key.
std::string KeyName(std::string_view bbsName) { return TrimRight(Cut(bbsName, kNameSize)); }

std::string MarkLine(int32_t user, std::string_view bbsName, const ReadMark& mark) {
  std::string number = std::to_string(user < 0 ? 0 : user);
  // An int32_t has at most ten digits, so the zero count cannot go below 0: 12 gets eight zeros.
  std::string line = std::string(10 - number.size(), '0') + number + " " + PadRight(Cut(mark.Date, 8), 8) + " " +
                     PadRight(Cut(mark.Time, 5), 5) + " " + PadRight(KeyName(bbsName), kNameSize) + "\r\n";
  return line;
}

// A line of the file as the caller's key and mark; false when it does not
// read as a line of marks.
bool ParseLine(std::string_view line, int64_t& user, std::string& name, ReadMark& mark) {
  // The size test comes first because the fixed offsets after it rely on 64 characters.
  if (line.size() != kLineSize || line[10] != ' ' || line[19] != ' ' || line[25] != ' ' ||
      line.substr(62) != "\r\n" || !AllDigits(line.substr(0, 10)))
    return false;
  const std::string_view date = line.substr(11, 8), time = line.substr(20, 5);
  if (!AllDigits(date.substr(0, 2)) || date[2] != '/' || !AllDigits(date.substr(3, 2)) || date[5] != '/' ||
      !AllDigits(date.substr(6, 2)) || !AllDigits(time.substr(0, 2)) || time[2] != ':' || !AllDigits(time.substr(3, 2)))
    return false;
  // Ten digits can reach 9999999999, hence the 64-bit total. The results are set only after the
  // checks have passed.
  user = 0;
  for (char c : line.substr(0, 10)) user = user * 10 + (c - '0');
  name = TrimRight(line.substr(kNameAt, kNameSize));
  mark.Date = std::string(date);
  mark.Time = std::string(time);
  return true;
}

// The whole lines of the file.
bool ReadLines(int fd, std::string& lines) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  // The division drops a torn tail: 150 bytes give 2 lines, so 128 are read. An empty file
  // succeeds with no lines.
  lines.resize(static_cast<size_t>(st.st_size) / kLineSize * kLineSize);
  return lines.empty() || ReadAllAt(fd, lines.data(), lines.size(), 0);
}

// The number of the caller's line, or -1.
int64_t FindLine(const std::string& lines, int32_t user, std::string_view bbsName, ReadMark* mark) {
  const std::string key = KeyName(bbsName);
  for (size_t at = 0; at + kLineSize <= lines.size(); at += kLineSize) {
    int64_t number = 0;
    std::string name;
    ReadMark found;
    // A line that does not parse still takes up its place, so the result times 64 is the line's
    // offset in the file.
    if (!ParseLine(std::string_view(lines).substr(at, kLineSize), number, name, found)) continue;
    if (number != user || name != key) continue;
    if (mark != nullptr) *mark = found;
    return static_cast<int64_t>(at / kLineSize);
  }
  return -1;
}

bool Lock(int fd, int how) {
  while (::flock(fd, how) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

std::string ReadMarksFileName(const StoreSettings& files) { return files.FileName(".MRK"); }

bool FindReadMark(const StoreSettings& files, int32_t user, std::string_view bbsName, ReadMark& mark) {
  const std::string path = platform::HostPath(ReadMarksFileName(files));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) files.LogEvent("Could not read the read marks (" + std::string(std::strerror(errno)) + ").");
    return false;
  }
  // Shared: a line being rewritten is never read half new.
  std::string lines;
  const bool read = Lock(fd, LOCK_SH) && ReadLines(fd, lines);
  // Saved now because close may change errno.
  const int error = errno;
  ::close(fd);
  if (!read) {
    files.LogEvent("Could not read the read marks (" + std::string(std::strerror(error)) + ").");
    return false;
  }
  return FindLine(lines, user, bbsName, &mark) >= 0;
}

std::string SaveReadMark(const StoreSettings& files, int32_t user, std::string_view bbsName, const ReadMark& mark) {
  const std::string path = platform::HostPath(ReadMarksFileName(files));
  bool created = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Opened without O_CREAT first, so that `created` tells when the directory needs a sync too.
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return std::strerror(errno);
  std::string lines;
  bool ok = Lock(fd, LOCK_EX) && ReadLines(fd, lines);
  if (ok) {
    int64_t number = FindLine(lines, user, bbsName, nullptr);
    // A new caller's line goes after the last whole line, over a torn tail.
    if (number < 0) number = static_cast<int64_t>(lines.size() / kLineSize);
    const std::string line = MarkLine(user, bbsName, mark);
    ok = WriteAllAt(fd, line.data(), line.size(), number * static_cast<int64_t>(kLineSize)) && Synced(fd);
  }
  const int error = errno;
  const bool closed = ::close(fd) == 0;
  if (!ok) return std::strerror(error);
  if (!closed) return std::strerror(errno);
  if (created) SyncNewsDirectory(files);
  return {};
}

}  // namespace korvel
