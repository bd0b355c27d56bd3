#include "platform/os/dos_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/os/clock.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"

// Sharing on Linux: DOS deny-all, deny-write and deny-read opens take an
// exclusive flock() on the file, waited for; deny-none and compatibility opens
// take none. flock() belongs to the open file description, so two DosFile objects
// on one file inside one process exclude each other just as two nodes do.

namespace korvel::platform {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Linux errno to the DOS error number an open or directory call would give.
// A missing file is 2 when its directory exists and 3 when it does not.
int ErrorForPath(int err, const std::string& hostPath) {
  if (err == ENOENT) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return rte::kFileNotFound;
    std::string dir = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return rte::kFileNotFound;
    return rte::kPathNotFound;
  }
  return DosErrorFromErrno(err);
}

int OpenRetrying(const char* path, int flags, mode_t perms) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, perms);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A file that another program holds with a deny mode is retried for a
// while, as a DOS sharing violation was, and then refused.
constexpr int64_t kShareRetryMs = 3000;

bool FlockWithin(int fd, int64_t limitMs) {
  for (int64_t waited = 0;; waited += 50) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= limitMs) return false;
    SleepMillis(50);
  }
}

void FlockRetrying(int fd, int op) {
  // Waiting for another node's lock may take long: a stop request ends it.
  SignalSafeWait safe;
  while (::flock(fd, op) != 0 && errno == EINTR) {
  }
}

// Every mode that denies others something locks; the configuration is
// opened with 0x32, whose sharing bits DOS reads as deny-read, and that open
// is the one meant to keep a second writer away.
bool WantsLock(uint8_t openMode) {
  uint8_t sharing = openMode & 0x70;
  return sharing == 0x10 || sharing == 0x20 || sharing == 0x30;
}

// What an open was, for the words of its failure: a file that an open
// with O_CREAT would make was being created.
std::string_view OperationOf(int flags, bool truncate, const std::string& hostPath) {
  struct stat st {};
  if ((flags & O_CREAT) != 0 && (truncate || ::stat(hostPath.c_str(), &st) != 0)) return "create";
  if ((flags & O_APPEND) != 0) return "open {} for appending";
  switch (flags & O_ACCMODE) {
    case O_RDONLY: return "open {} for reading";
    case O_WRONLY: return "open {} for writing";
    default: return "open {} for reading and writing";
  }
}

}  // namespace

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return rte::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return rte::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return rte::kTooManyFiles;
    case EBADF:
      return rte::kInvalidHandle;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    default:
      return rte::kAccessDenied;
  }
}

DosFile::~DosFile() {
  if (fd_ >= 0) Close();
}

DosFile::DosFile(DosFile&& other) noexcept { *this = std::move(other); }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) Close();
  fd_ = other.fd_;
  hostPath_ = std::move(other.hostPath_);
  position_ = other.position_;
  buf_ = std::move(other.buf_);
  bufStart_ = other.bufStart_;
  bufLen_ = other.bufLen_;
  wbuf_ = std::move(other.wbuf_);
  wbufStart_ = other.wbufStart_;
  access_ = other.access_;
  append_ = other.append_;
  systemError_ = other.systemError_;
  refusedPath_ = std::move(other.refusedPath_);
  refusedOperation_ = other.refusedOperation_;
  refusedReason_ = other.refusedReason_;
  other.fd_ = -1;
  other.position_ = 0;
  other.bufLen_ = 0;
  other.wbuf_.clear();
  return *this;
}

int DosFile::OpenHost(std::string_view dosPath, uint8_t openMode, int extraFlags, bool truncate) {
  if (fd_ >= 0) Close();
  systemError_ = 0;
  std::string host = HostPath(dosPath);
  refusedPath_ = host;
  refusedReason_ = {};
  int accessBits = openMode & 0x07;
  int flags;
  if (extraFlags & O_CREAT) {
    // A created file is always writable, whatever the access bits ask.
    flags = accessBits == 1 ? O_WRONLY : O_RDWR;
    accessBits = accessBits == 1 ? 1 : 2;
  } else if (accessBits == 0) {
    flags = O_RDONLY;
  } else if (accessBits == 1) {
    flags = O_WRONLY;
  } else if (accessBits == 2) {
    flags = O_RDWR;
  } else {
    refusedOperation_ = "open {}";
    return Refused(EINVAL, 12);  // invalid access code
  }
  refusedOperation_ = OperationOf(flags | extraFlags, truncate, host);
  if (dosPath.empty()) return Refused(ENOENT, rte::kFileNotFound);
  int fd = OpenRetrying(host.c_str(), flags | extraFlags, 0644);
  if (fd < 0) {
    const int err = errno;
    return Refused(err, ErrorForPath(err, host));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Refused(err, rte::kAccessDenied);  // DOS refuses to open a directory as a file
  }
  if (WantsLock(openMode) && !FlockWithin(fd, kShareRetryMs)) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) refusedReason_ = "another program holds it locked";
    return Refused(err, rte::kAccessDenied);
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    return Refused(err, DosErrorFromErrno(err));
  }
  const bool append = (extraFlags & O_APPEND) != 0;
  Adopt(fd, std::move(host), accessBits, append, append ? st.st_size : 0);
  return 0;
}

int DosFile::Refused(int systemError, int dosError) {
  systemError_ = systemError;
  return dosError;
}

std::string DosFile::FailureText() const {
  const std::string_view operation = refusedOperation_.empty() ? std::string_view("open") : refusedOperation_;
  if (!refusedReason_.empty()) return platform::FailureText(operation, refusedPath_, refusedReason_);
  return platform::FailureText(operation, refusedPath_, systemError_);
}

void DosFile::FailOpen(int dosError, std::source_location where) const {
  RunErrorAt(dosError, FailureText(), where);
}

void DosFile::Fail(int code, std::string_view operation, int systemError, std::source_location where) const {
  RunErrorAt(code, platform::FailureText(operation, hostPath_, systemError), where);
}

void DosFile::Fail(int code, std::string_view operation, std::string_view reason, std::source_location where) const {
  RunErrorAt(code, platform::FailureText(operation, hostPath_, reason), where);
}

void DosFile::Adopt(int fd, std::string host, int accessBits, bool append, int64_t position) {
  fd_ = fd;
  hostPath_ = std::move(host);
  position_ = position;
  bufStart_ = 0;
  bufLen_ = 0;
  wbuf_.clear();
  wbufStart_ = 0;
  access_ = accessBits;
  append_ = append;
}

int DosFile::TryOpen(std::string_view dosPath, uint8_t openMode) {
  return OpenHost(dosPath, openMode, 0, false);
}

int DosFile::TryCreate(std::string_view dosPath, uint8_t openMode) {
  return OpenHost(dosPath, openMode, O_CREAT, true);
}

int DosFile::TryAppend(std::string_view dosPath) {
  // O_APPEND keeps appends of several nodes to one log whole.
  return OpenHost(dosPath, 0x01, O_CREAT | O_APPEND, false);
}

int DosFile::TryOpenOutput(std::string_view dosPath, bool& existed) {
  if (fd_ >= 0) Close();
  existed = false;
  systemError_ = 0;
  refusedReason_ = {};
  refusedOperation_ = "open {} for writing";
  refusedPath_ = std::string(dosPath);
  if (dosPath.empty()) return Refused(ENOENT, rte::kFileNotFound);
  if (dosPath.find_first_of("*?") != std::string_view::npos) {
    refusedReason_ = "a name with wildcards names no one file";
    return Refused(EINVAL, rte::kPathNotFound);
  }
  std::string host = HostPath(dosPath);
  refusedPath_ = host;
  // Looked at before the open, so that no device or pipe is opened at all,
  // and after it, for what the name leads to by then.
  struct stat st {};
  if (::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    refusedReason_ = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
    return Refused(EINVAL, rte::kAccessDenied);
  }
  int fd = OpenRetrying(host.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK, 0);
  existed = fd >= 0;
  if (fd < 0 && errno == ENOENT) {
    refusedOperation_ = "create";
    fd = OpenRetrying(host.c_str(), O_WRONLY | O_NOCTTY | O_CREAT | O_EXCL, 0644);
  }
  if (fd < 0) {
    const int err = errno;
    return Refused(err, ErrorForPath(err, host));
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    refusedReason_ = "it is not a regular file";
    return Refused(EINVAL, rte::kAccessDenied);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Adopt(fd, std::move(host), 1, false, 0);
  return 0;
}

void DosFile::Open(std::string_view dosPath, uint8_t openMode, std::source_location where) {
  int err = TryOpen(dosPath, openMode);
  if (err != 0) FailOpen(err, where);
}

void DosFile::Create(std::string_view dosPath, uint8_t openMode, std::source_location where) {
  int err = TryCreate(dosPath, openMode);
  if (err != 0) FailOpen(err, where);
}

void DosFile::RequireOpen(std::source_location where) const {
  if (fd_ < 0) RunErrorAt(rte::kFileNotOpen, "Cannot use a file that is not open", where);
}

void DosFile::FillBuffer() {
  ServiceStopRequest();
  // Callers have flushed pending writes; the buffer starts at the position.
  if (buf_ == nullptr) buf_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  bufStart_ = position_;
  bufLen_ = 0;
  while (bufLen_ < kBufferSize) {
    const size_t asked = kBufferSize - bufLen_;
    ssize_t got = ::pread(fd_, buf_.get() + bufLen_, asked,
                          static_cast<off_t>(bufStart_ + static_cast<int64_t>(bufLen_)));
    if (got < 0) {
      if (errno == EINTR) continue;
      bufLen_ = 0;
      readFailed_ = true;
      readErrno_ = errno;
      return;
    }
    bufLen_ += static_cast<size_t>(got);
    // Less than asked is the file's end: a second read would only say so.
    if (static_cast<size_t>(got) < asked) break;
  }
}

size_t DosFile::Read(void* buffer, size_t n, std::source_location where) {
  RequireOpen(where);
  if (access_ == 1) Fail(rte::kDiskRead, "read", std::string_view("it is open for writing only"), where);
  if (!wbuf_.empty()) FlushWrites(where);
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    bool inBuffer = position_ >= bufStart_ &&
                    position_ < bufStart_ + static_cast<int64_t>(bufLen_);
    if (!inBuffer) {
      size_t want = n - done;
      if (want >= kBufferSize) {
        // A big read goes straight to the caller's memory.
        ssize_t got = ::pread(fd_, out + done, want, static_cast<off_t>(position_));
        if (got < 0) {
          if (errno == EINTR) continue;
          Fail(rte::kDiskRead, "read", errno, where);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
        position_ += got;
        continue;
      }
      readFailed_ = false;
      FillBuffer();
      if (readFailed_) Fail(rte::kDiskRead, "read", readErrno_, where);
      if (bufLen_ == 0) break;  // end of file
    }
    size_t offset = static_cast<size_t>(position_ - bufStart_);
    size_t take = std::min(n - done, bufLen_ - offset);
    std::memcpy(out + done, buf_.get() + offset, take);
    done += take;
    position_ += static_cast<int64_t>(take);
  }
  return done;
}

void DosFile::ReadExact(void* buffer, size_t n, std::source_location where) {
  const int64_t at = position_;
  const size_t got = Read(buffer, n, where);
  if (got == n) return;
  // A file shorter than its records: not whole, or not the file it should be.
  Fail(rte::kDiskRead, "read " + std::to_string(n) + " bytes at byte " + std::to_string(at) + " of",
       std::string_view("the file ends at byte " + std::to_string(at + static_cast<int64_t>(got))), where);
}

size_t DosFile::ReadAt(void* buffer, size_t n, int64_t at, std::source_location where) {
  RequireOpen(where);
  if (access_ == 1) Fail(rte::kDiskRead, "read", std::string_view("it is open for writing only"), where);
  if (at < 0) Fail(rte::kDiskRead, "read", std::string_view("a position before the start"), where);
  ServiceStopRequest();
  if (!wbuf_.empty()) FlushWrites(where);
  for (;;) {
    ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(at));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) Fail(rte::kDiskRead, "read", errno, where);
  }
}

void DosFile::Write(const void* buffer, size_t n, std::source_location where) {
  RequireOpen(where);
  if (access_ == 0) Fail(rte::kDiskWrite, "write", std::string_view("it is open for reading only"), where);
  if (n == 0) return;
  // What is written may overlap what was read ahead.
  bufLen_ = 0;
  if (!wbuf_.empty() && !append_ &&
      position_ != wbufStart_ + static_cast<int64_t>(wbuf_.size())) {
    FlushWrites(where);
  }
  if (wbuf_.empty()) wbufStart_ = position_;
  const auto* in = static_cast<const char*>(buffer);
  if (wbuf_.size() + n > kBufferSize) {
    FlushWrites(where);
    if (n >= kBufferSize) {
      wbufStart_ = position_;
      wbuf_.assign(in, n);
      position_ += static_cast<int64_t>(n);
      FlushWrites(where);
      return;
    }
    wbufStart_ = position_;
  }
  wbuf_.append(in, n);
  position_ += static_cast<int64_t>(n);
}

void DosFile::WriteText(std::string_view text, std::source_location where) {
  Write(text.data(), text.size(), where);
}

void DosFile::FlushWrites(std::source_location where) {
  ServiceStopRequest();
  size_t done = 0;
  while (done < wbuf_.size()) {
    ssize_t put;
    if (append_) {
      put = ::write(fd_, wbuf_.data() + done, wbuf_.size() - done);
    } else {
      put = ::pwrite(fd_, wbuf_.data() + done, wbuf_.size() - done,
                     static_cast<off_t>(wbufStart_ + static_cast<int64_t>(done)));
    }
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int err = put < 0 ? errno : ENOSPC;  // a write of nothing: no room for it
      wbuf_.clear();
      Fail(rte::kDiskWrite, "write", err, where);
    }
    done += static_cast<size_t>(put);
  }
  wbuf_.clear();
  if (append_) {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end >= 0) position_ = end;
  }
}

void DosFile::Seek(int64_t position, std::source_location where) {
  RequireOpen(where);
  if (position < 0) Fail(rte::kDiskRead, "seek in", std::string_view("a position before the start"), where);
  if (append_ && !wbuf_.empty()) FlushWrites(where);
  position_ = position;
}

int64_t DosFile::Size(std::source_location where) {
  RequireOpen(where);
  if (!wbuf_.empty()) FlushWrites(where);
  struct stat st {};
  if (fstat(fd_, &st) != 0) Fail(rte::kDiskRead, "look at", errno, where);
  return st.st_size;
}

bool DosFile::AtEnd(std::source_location where) {
  RequireOpen(where);
  if (position_ >= bufStart_ && position_ < bufStart_ + static_cast<int64_t>(bufLen_)) {
    return false;
  }
  return position_ >= Size(where);
}

void DosFile::Truncate(std::source_location where) {
  RequireOpen(where);
  if (access_ == 0) Fail(rte::kDiskWrite, "cut", std::string_view("it is open for reading only"), where);
  if (!wbuf_.empty()) FlushWrites(where);
  bufLen_ = 0;
  if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0)
    Fail(rte::kDiskWrite, "cut {} to " + std::to_string(position_) + " bytes", errno, where);
}

void DosFile::Close(std::source_location where) {
  RequireOpen(where);
  int fd = fd_;
  if (!wbuf_.empty()) FlushWrites(where);
  fd_ = -1;
  bufLen_ = 0;
  position_ = 0;
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    RunErrorAt(rte::kDiskWrite, platform::FailureText("close", hostPath_, err), where);
  }
}

void DosFile::LockExclusive() {
  if (fd_ >= 0) FlockRetrying(fd_, LOCK_EX);
}

void DosFile::Unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

// ---------------------------------------------------------------------------

int TextFileReader::TryOpen(std::string_view dosPath) {
  Close();
  return file_.TryOpen(dosPath, mode::kReadDenyNone);
}

void TextFileReader::UseText(std::string text) {
  Close();
  buf_ = std::move(text);
  eof_ = true;
  inMemory_ = true;
}

bool TextFileReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  size_t old = buf_.size();
  buf_.resize(old + kBufferSize);
  size_t got = file_.Read(buf_.data() + old, kBufferSize);
  buf_.resize(old + got);
  if (got == 0) eof_ = true;
  return got > 0;
}

bool TextFileReader::ReadLine(std::string& line, size_t maxLen) {
  line.clear();
  if (!IsOpen()) return false;
  // One byte over the limit is kept so that a CR right before the LF can be
  // told apart from a character of the line.
  size_t rawLength = 0;
  bool lastWasCr = false;
  bool any = false;
  for (;;) {
    if (pos_ >= buf_.size() && !Fill()) break;
    const char* start = buf_.data() + pos_;
    size_t avail = buf_.size() - pos_;
    const void* lf = std::memchr(start, '\n', avail);
    size_t span = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start) : avail;
    if (span > 0) {
      any = true;
      if (line.size() <= maxLen) {
        size_t room = maxLen + 1 - line.size();
        line.append(start, std::min(span, room));
      }
      rawLength += span;
      lastWasCr = start[span - 1] == '\r';
    }
    pos_ += span;
    if (lf != nullptr) {
      ++pos_;  // the LF
      any = true;
      // LF CR: the CR belongs to this line end.
      if (pos_ >= buf_.size()) Fill();
      if (pos_ < buf_.size() && buf_[pos_] == '\r') ++pos_;
      break;
    }
  }
  if (!any) return false;
  if (lastWasCr && rawLength == line.size()) line.pop_back();
  if (line.size() > maxLen) line.resize(maxLen);
  return true;
}

void TextFileReader::Close() {
  if (file_.IsOpen()) file_.Close();
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  inMemory_ = false;
}

int TryReadWholeFile(std::string_view dosPath, std::string& bytes, std::string* failure, std::source_location where) {
  bytes.clear();
  DosFile file;
  if (const int error = file.TryOpen(dosPath, mode::kReadDenyNone); error != 0) {
    if (failure != nullptr) *failure = file.FailureText();
    return error;
  }
  const int64_t size = file.Size(where);
  bytes.resize(static_cast<size_t>(size > 0 ? size : 0) + kBufferSize);
  size_t got = 0;
  // To its end, however much it grew since its size was taken.
  for (size_t n; (n = file.Read(bytes.data() + got, bytes.size() - got, where)) > 0;) {
    got += n;
    if (got == bytes.size()) bytes.resize(bytes.size() * 2);
  }
  bytes.resize(got);
  file.Close(where);
  return 0;
}

// ---------------------------------------------------------------------------

int DosErase(std::string_view dosPath) {
  std::string host = HostPath(dosPath);
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return ErrorForPath(errno, host);
  if (S_ISDIR(st.st_mode)) return rte::kAccessDenied;
  if (::unlink(host.c_str()) != 0) return ErrorForPath(errno, host);
  return 0;
}

int DosRename(std::string_view fromDos, std::string_view toDos) {
  std::string from = HostPath(fromDos);
  std::string to = HostPath(toDos);
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return ErrorForPath(errno, from);
  if (from == to) return 0;
  // DOS never replaces an existing file on rename; RENAME_NOREPLACE makes the
  // check and the rename one step where the file system supports it.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    if (lstat(to.c_str(), &st) == 0) return rte::kAccessDenied;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    err = errno;
  }
  if (err == EEXIST) return rte::kAccessDenied;
  if (err == EXDEV) return 17;  // not the same device
  return ErrorForPath(err, err == ENOENT ? to : from);
}

bool DosExists(std::string_view dosPath) {
  if (dosPath.empty()) return false;
  struct stat st {};
  return stat(HostPath(dosPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace korvel::platform
