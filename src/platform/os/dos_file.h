// Files with DOS open modes on POSIX. Buffered reads; every failure is either
// reported (Try* calls, DOS error number) or ends the program through RunError
// with the classic runtime failure number.
#pragma once
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

namespace korvel::platform {

// DOS open mode byte: access in bits 0-2 (0 read, 1 write, 2 read/write),
// sharing in bits 4-6 (0x10 deny all, 0x20 deny write, 0x30 deny read,
// 0x40 deny none). 0x02 is the default mode (read/write, compatibility).
namespace mode {
inline constexpr uint8_t kDefault = 0x02;
inline constexpr uint8_t kReadDenyNone = 0x40;
inline constexpr uint8_t kWriteDenyNone = 0x41;
inline constexpr uint8_t kReadWriteDenyNone = 0x42;
inline constexpr uint8_t kReadWriteDenyWrite = 0x32;
inline constexpr uint8_t kReadDenyRead = 0x30;
}  // namespace mode

class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;

  // Opens an existing file; returns 0 or a DOS error (2, 3, 5, ...). Modes
  // with sharing 0x10, 0x20 or 0x30 take an exclusive advisory lock (flock)
  // that other such opens wait for. The lock belongs to the open file, so two
  // DosFile objects on one file in one process wait for each other as well.
  int TryOpen(std::string_view dosPath, uint8_t openMode = mode::kDefault);
  // Creates or truncates; returns 0 or a DOS error.
  int TryCreate(std::string_view dosPath, uint8_t openMode = mode::kDefault);
  // Opens for appending text (creating it when missing); returns 0 or error.
  int TryAppend(std::string_view dosPath);
  // Opens a file a user names for output, for writing: an existing file as
  // it is (neither emptied nor positioned at its end; `existed` true), else
  // a new one. Only a regular file is taken: a directory, a device, a pipe
  // or socket, or a name with wildcards gives DOS error 5 (or 2, 3 for a
  // path that does not exist) and nothing is opened, emptied or waited on.
  int TryOpenOutput(std::string_view dosPath, bool& existed);

  // The same, ending the program through RunError on failure.
  void Open(std::string_view dosPath, uint8_t openMode = mode::kDefault,
            std::source_location where = std::source_location::current());
  void Create(std::string_view dosPath, uint8_t openMode = mode::kDefault,
              std::source_location where = std::source_location::current());

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& HostName() const { return hostPath_; }
  // The system's reason (an errno value) why the last TryOpen, TryCreate or
  // TryAppend failed, for messages that name it; 0 after one that succeeded.
  int SystemError() const { return systemError_; }
  // That failure in plain words, for the exit report or a message: "Cannot
  // create /srv/bbs/DOORS/NEWS/KORVEL.DAT: Permission denied (running as bbs)".
  std::string FailureText() const;
  // Ends the run with the DOS error of the failed open and its FailureText.
  [[noreturn]] void FailOpen(int dosError, std::source_location where = std::source_location::current()) const;

  // Reads up to n bytes at the position; returns the count (0 at end of file).
  size_t Read(void* buffer, size_t n, std::source_location where = std::source_location::current());
  // Reads exactly n bytes or fails with runtime error 100.
  void ReadExact(void* buffer, size_t n, std::source_location where = std::source_location::current());
  // Reads up to n bytes at `at` with one read of the file itself, past the
  // read buffer (pending writes go out first), for bytes that must all be of
  // one moment. Returns the count: short where the file ends, or where the
  // system gave less. The position stays where it was.
  size_t ReadAt(void* buffer, size_t n, int64_t at, std::source_location where = std::source_location::current());
  // Writes all n bytes or fails with runtime error 101.
  void Write(const void* buffer, size_t n, std::source_location where = std::source_location::current());
  void WriteText(std::string_view text, std::source_location where = std::source_location::current());
  void Seek(int64_t position, std::source_location where = std::source_location::current());
  int64_t Position() const { return position_; }
  int64_t Size(std::source_location where = std::source_location::current());
  bool AtEnd(std::source_location where = std::source_location::current());
  void Truncate(std::source_location where = std::source_location::current());
  void Close(std::source_location where = std::source_location::current());

  // Exclusive advisory lock on the whole file, waited for; released on Close.
  // Like the sharing lock it conflicts with every other open of the file,
  // also within this process.
  void LockExclusive();
  void Unlock();

 private:
  int OpenHost(std::string_view dosPath, uint8_t openMode, int extraFlags, bool truncate);
  // Takes an opened descriptor as this file, buffers empty.
  void Adopt(int fd, std::string host, int accessBits, bool append, int64_t position);
  void RequireOpen(std::source_location where) const;
  void FillBuffer();
  void FlushWrites(std::source_location where);
  // Records the system's reason for a failed open and gives its DOS error.
  int Refused(int systemError, int dosError);
  // Ends the run: an operation on the open file failed with errno (or with
  // a reason of its own).
  [[noreturn]] void Fail(int code, std::string_view operation, int systemError, std::source_location where) const;
  [[noreturn]] void Fail(int code, std::string_view operation, std::string_view reason,
                         std::source_location where) const;
  int fd_ = -1;
  int systemError_ = 0;
  std::string refusedPath_;             // the host path of the failed open
  std::string_view refusedOperation_;   // what it was: "create", "open {} for reading", ...
  std::string_view refusedReason_;      // a reason of the program's own, else systemError_ says it
  int access_ = 0;            // 0 read, 1 write, 2 read/write
  bool append_ = false;       // writes go to the end of the file (O_APPEND)
  bool readFailed_ = false;
  int readErrno_ = 0;         // why the last fill of the read buffer failed
  std::string hostPath_;
  int64_t position_ = 0;      // logical position
  // read buffer, allocated at the first fill and never cleared: only the
  // pages a read puts bytes in are touched
  std::unique_ptr<char[]> buf_;
  int64_t bufStart_ = 0;      // file position of buf_[0]
  size_t bufLen_ = 0;
  // write buffer
  std::string wbuf_;
  int64_t wbufStart_ = 0;
};

// Line reader for text files: lines end at CR LF, LF or LF CR (the LF ends the
// line; CR bytes next to it are dropped); a line longer than maxLen keeps its
// first maxLen characters and the rest of that line is skipped.
class TextFileReader {
 public:
  int TryOpen(std::string_view dosPath);
  std::string FailureText() const { return file_.FailureText(); }  // why TryOpen failed
  // Reads the lines of a text already in memory (a file read whole and
  // converted) instead of a file's.
  void UseText(std::string text);
  bool ReadLine(std::string& line, size_t maxLen = 255);
  void Close();
  bool IsOpen() const { return file_.IsOpen() || inMemory_; }

 private:
  bool Fill();
  DosFile file_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool inMemory_ = false;
};

// Reads a whole file to its end into `bytes`; returns 0 or the DOS error
// of the open, with why in plain words in `failure` when it is given. A
// read that fails is a runtime failure.
int TryReadWholeFile(std::string_view dosPath, std::string& bytes, std::string* failure = nullptr,
                     std::source_location where = std::source_location::current());

// Other DOS file services; each returns 0 or a DOS error number.
int DosErase(std::string_view dosPath);
int DosRename(std::string_view fromDos, std::string_view toDos);
bool DosExists(std::string_view dosPath);

// DOS error number for an errno value.
int DosErrorFromErrno(int err);

}  // namespace korvel::platform
