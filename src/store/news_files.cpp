// The news files: names, record access and the configuration file.
#include "store/news_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "store/config_check.h"
#include "store/store_settings.h"
#include "store/whole_records.h"
#include "util/text.h"

namespace korvel {

int32_t RecordCount(platform::DosFile& index) {
  return static_cast<int32_t>(index.Size() / static_cast<int64_t>(NewsIndexRecord::kSize));
}

void ReadRecord(platform::DosFile& index, int32_t n, NewsIndexRecord& record) {
  if (!ReadOneRecord(index, n, record))
    platform::RunErrorAt(platform::rte::kDiskRead,
                         platform::FailureText("read record " + std::to_string(n) + " of", index.HostName(),
                                               std::string_view("the file does not hold it whole")));
}

void WriteRecord(platform::DosFile& index, int32_t n, const NewsIndexRecord& record) {
  index.Seek(static_cast<int64_t>(n) * static_cast<int64_t>(NewsIndexRecord::kSize));
  index.Write(record.bytes.data(), NewsIndexRecord::kSize);
}

void AppendRecord(platform::DosFile& index, const NewsIndexRecord& record) {
  // Append after the last whole record, so that a torn tail is overwritten
  // instead of shifting every later record off its boundary.
  WriteRecord(index, RecordCount(index), record);
}

namespace {

// The real directory of a host path and its name upper-cased; an empty
// directory when it does not exist.
std::pair<std::string, std::string> PlaceOf(const std::string& hostPath) {
  std::string dir = platform::DirectoryPart(hostPath);
  const std::string name = UpperText(hostPath.substr(dir.size()));
  char* real = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  dir = real != nullptr ? real : "";
  ::free(real);
  return {dir, name};
}

}  // namespace

bool IsNewsFile(const StoreSettings& files, const std::string& hostPath) {
  struct stat target {};
  const bool exists = ::stat(hostPath.c_str(), &target) == 0;
  const auto place = PlaceOf(hostPath);
  const std::string names[] = {files.IndexFileName(),  files.DataFileName(),  files.ConfigFileName(),
                               files.FileName(".LCK"), files.FileName(".PCK"), files.FileName(".PDA"),
                               files.FileName(".PID"), files.FileName(".MRK")};
  for (const std::string& name : names) {
    const std::string news = platform::HostPath(name);
    struct stat st {};
    if (exists && ::stat(news.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return true;
    if (!place.first.empty() && PlaceOf(news) == place) return true;
  }
  return false;
}

void SyncNewsDirectory(const StoreSettings& files) {
  std::string dir = platform::DirectoryPart(platform::HostPath(files.IndexFileName()));
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // nothing to sync through; the names are there all the same
  ::fsync(fd);
  ::close(fd);
}

namespace {

// A directory as written in PATH, followed by the separator its own style
// uses (backslash for DOS-looking entries, slash for Linux ones).
std::string DirWithSeparator(const std::string& dir) {
  if (dir.empty()) return dir;
  char last = dir.back();
  if (last == '\\' || last == '/') return dir;
  bool dosStyle = dir.find('\\') != std::string::npos ||
                  (dir.size() >= 2 && dir[1] == ':') || dir[0] != '/';
  return dir + (dosStyle ? '\\' : '/');
}

// The directory part of a found program path, up to its last separator.
std::string ProgramDirectoryOf(const std::string& path) {
  size_t pos = path.find_last_of("\\/");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

// A program in the PATH's directories only, where a shell looks for the
// lrzsz programs and a user's editor; its path as found.
bool FindOnPath(const std::string& name, std::string& found) {
  for (const std::string& dir : platform::PathDirectories()) {
    if (dir.empty()) continue;
    const std::string candidate = DirWithSeparator(dir) + name;
    if (FileExists(candidate)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

// Finds a program in the current directory, then in the PATH directories.
// Returns the path as the program would be named on a command line: just the
// file name in the current directory, else the PATH directory plus the name.
bool FindProgram(const std::string& name, std::string& found) {
  if (FileExists(name)) {
    found = name;
    return true;
  }
  return FindOnPath(name, found);
}

// The lrzsz programs: sz, sb and sx in one PATH directory, which is
// returned.
bool FindLrzsz(std::string& dir) {
  std::string sz;
  if (!FindOnPath("sz", sz)) return false;
  dir = ProgramDirectoryOf(sz);
  return FileExists(dir + "sb") && FileExists(dir + "sx");
}

// The editor a Linux user has chosen: the first that is there of $VISUAL,
// $EDITOR, the system's choice (Debian's "editor" alternative), nano and vi,
// which every Linux system has. Its command line with the file, or empty.
std::string LinuxEditorCommand() {
  std::vector<std::string> wanted;
  for (const char* var : {"VISUAL", "EDITOR"})
    if (const char* value = std::getenv(var); value != nullptr && *value != '\0') wanted.emplace_back(value);
  for (const char* program : {"editor", "nano", "vi"}) wanted.emplace_back(program);
  for (const std::string& line : wanted) {
    // The program is the first word; the words after it stay with it.
    const size_t blank = line.find(' ');
    const std::string program = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank);
    std::string found = program;
    const bool there = program.find('/') != std::string::npos ? FileExists(program) : FindOnPath(program, found);
    if (there) return found + rest + " %F";
  }
  return {};
}

void SetCommandSet(NewsConfig& cfg, const std::string& program) {
  cfg.SetZmodemCommand(Cut(program + " port %P estimate 0 %B ha slow sz -m -s %F", NewsConfig::kTextMax));
  cfg.SetYmodemCommand(Cut(program + " port %P estimate 0 %B sb -k %F", NewsConfig::kTextMax));
  cfg.SetXmodemCommand(Cut(program + " port %P estimate 0 %B sx %F", NewsConfig::kTextMax));
}


// Makes the configuration file appear with its whole record at once: written
// to a unique file beside it, then renamed to its name. Nodes starting
// together on a new installation never read a half-written file.
void PublishConfig(const StoreSettings& files, const NewsConfig& cfg) {
  const std::string target = platform::HostPath(files.ConfigFileName());
  std::string temp = platform::DirectoryPart(target) + "CFGXXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) platform::RunErrorAt(platform::DosErrorFromErrno(errno), platform::FailureText("create", target, errno));
  const char* bytes = reinterpret_cast<const char*>(cfg.bytes.data());
  size_t done = 0;
  while (done < NewsConfig::kSize) {
    ssize_t n = ::write(fd, bytes + done, NewsConfig::kSize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = platform::FailureText("write", target, n < 0 ? errno : ENOSPC);
      ::close(fd);
      ::unlink(temp.c_str());
      platform::RunErrorAt(platform::rte::kDiskWrite, why);
    }
    done += static_cast<size_t>(n);
  }
  ::fchmod(fd, 0644);
  if (::close(fd) != 0) {
    const std::string why = platform::FailureText("write", target, errno);
    ::unlink(temp.c_str());
    platform::RunErrorAt(platform::rte::kDiskWrite, why);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    platform::RunErrorAt(platform::DosErrorFromErrno(err), platform::FailureText("create", target, err));
  }
}

}  // namespace

NewsConfig DefaultConfig() {
  NewsConfig cfg;
  std::string found;
  if (FindProgram("GSZ.EXE", found)) {
    cfg.SetProtocolPath(Cut(ProgramDirectoryOf(found), NewsConfig::kTextMax));
    SetCommandSet(cfg, "GSZ.EXE");
  } else if (FindProgram("DSZ.EXE", found)) {
    cfg.SetProtocolPath(Cut(ProgramDirectoryOf(found), NewsConfig::kTextMax));
    SetCommandSet(cfg, "DSZ.EXE");
  } else if (std::string dir; FindLrzsz(dir)) {
    // A Linux system with lrzsz (a new installation only: an existing
    // configuration is never rewritten).
    cfg.SetProtocolPath(Cut(dir, NewsConfig::kTextMax));
    cfg.SetZmodemCommand("sz -b %F");
    cfg.SetYmodemCommand("sb -b %F");
    cfg.SetXmodemCommand("sx -b %F");
  } else {
    cfg.SetProtocolPath("C:\\PROTOCOL\\");
    SetCommandSet(cfg, "GSZ.EXE");
  }
  cfg.SetOtherProtocol1Command("");
  cfg.SetOtherProtocol2Command("");
  cfg.SetOtherProtocol1Name("User defined protocol.");
  cfg.SetOtherProtocol2Name("User defined protocol.");
  if (FindProgram("GEDIT.EXE", found)) {
    cfg.SetFseCommand(Cut(found + " %F", NewsConfig::kTextMax));
    cfg.SetFseDropFile(2);
  } else if (FindProgram("QUICKED.EXE", found)) {
    cfg.SetFseCommand(Cut(found + " %P %B %T 300", NewsConfig::kTextMax));
    cfg.SetFseDropFile(0);
  } else if (const std::string editor = LinuxEditorCommand(); !editor.empty()) {
    cfg.SetFseCommand(Cut(editor, NewsConfig::kTextMax));
    cfg.SetFseDropFile(0);
  } else {
    cfg.SetFseCommand("C:\\BBS\\GEDIT.EXE %F");
    cfg.SetFseDropFile(2);
  }
  cfg.SetClearScreenFlag(true);
  cfg.SetUseCrPrompt(true);
  cfg.SetDefaultRealName(false);
  cfg.SetMemorySwapping(0);
  cfg.SetNewUserRead(false);
  cfg.SetUpdateDownloadCount(false);
  return cfg;
}

void WriteDefaultConfig(const StoreSettings& files) { PublishConfig(files, DefaultConfig()); }

LoadedConfig ReadConfig(platform::DosFile& file) {
  const int64_t size = file.Size();
  LoadedConfig loaded;
  const size_t held = static_cast<size_t>(std::min<int64_t>(size, NewsConfig::kSize));
  file.Seek(0);
  file.ReadExact(loaded.Record.bytes.data(), held);
  const std::string_view record(reinterpret_cast<const char*>(loaded.Record.bytes.data()), held);
  loaded.Fault = ConfigFault(record, size);
  loaded.FieldsReadable = ConfigStructureFault(record, size).empty();
  return loaded;
}

LoadedConfig LoadConfig(const StoreSettings& files) {
  // Read without the deny-write lock: SETUP holds that lock for as long as the
  // SysOp edits, and every other run only needs the record. The file is
  // whole as this program writes it, because it appears complete
  // (PublishConfig) and SETUP rewrites its one record in place with a single
  // write; what else may have happened to it, ReadConfig says.
  platform::DosFile file;
  file.Open(files.ConfigFileName(), files.ShareMode(platform::mode::kReadDenyNone));
  LoadedConfig loaded = ReadConfig(file);
  file.Close();
  return loaded;
}

}  // namespace korvel
