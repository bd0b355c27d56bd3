// CHECK's look at the host's files and the log directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "driver/installation_check.h"
#include "host/host_files.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/failure_text.h"

namespace korvel {

namespace {

// One file of the host: it opens for reading and holds its records whole.
struct HostFile {
  const char* name;
  // Divides the file size, so it must not be zero.
  size_t recordSize;
  bool recordsOnly;    // nothing but whole records (USERS.DAT), else one record at least
  const char* record;  // what its records are, for the line ("user records"); nullptr for one record
};

// Opens a host file for reading; the failure said, or the file open.
bool OpenForCheck(CheckReport& report, const char* what, const std::string& dosPath, platform::DosFile& file,
                  std::string_view missingRemedy) {
  if (file.TryOpen(dosPath, platform::mode::kReadDenyNone) == 0) return true;
  const int err = file.SystemError();
  // A missing file, or a path through something that is no directory, gets the caller's advice on
  // where it belongs; other errors get advice on access.
  const std::string remedy = err == ENOENT || err == ENOTDIR ? std::string(missingRemedy)
                                                             : AccessRemedy(platform::HostPath(dosPath), err, "read");
  report.Fail(what, file.FailureText(), remedy);
  return false;
}

// Judges by size alone; the records are not read. With records of 100 bytes, a file of 250 gives 2
// records and a rest of 50: a failure when recordsOnly is set, accepted otherwise. An empty file
// fails either way.
void CheckDataFile(CheckReport& report, const std::string& dataDir, const HostFile& host) {
  platform::DosFile file;
  const std::string missing = "it belongs in the data directory RENEGADE.DAT names (" + dataDir + ")";
  if (!OpenForCheck(report, host.name, dataDir + host.name, file, missing)) return;
  const int64_t size = file.Size();
  const std::string path = file.HostName();
  file.Close();
  const int64_t records = size / static_cast<int64_t>(host.recordSize);
  const int64_t rest = size % static_cast<int64_t>(host.recordSize);
  if (records == 0 || (host.recordsOnly && rest != 0)) {
    report.Fail(host.name,
                path + " holds " + std::to_string(size) + " bytes, not whole records of " +
                    std::to_string(host.recordSize),
                "restore it from the host's backup");
    return;
  }
  report.Ok(host.name, host.record == nullptr ? path + ", whole" : path + ": " + std::to_string(records) + " " + host.record);
}

}  // namespace

// False means that the configuration could not be opened or is too short, and logDir is then left
// as it was. A bad data file is only reported: the result is still true, because the log directory
// is known by then and CheckFunction can go on to check it.
bool CheckHostFiles(CheckReport& report, std::string& logDir) {
  const HostConfigPlace place = LocateHostConfig();
  platform::DosFile file;
  if (file.TryOpen(place.DosPath, platform::mode::kReadDenyNone) != 0) {
    const int err = file.SystemError();
    report.Fail("RENEGADE.DAT", place.Unopened(err),
                err == ENOENT || err == ENOTDIR
                    ? "set RENEGADE (or BBS) to the host's main directory, and KORVEL_DRIVE_<X> to the Linux "
                      "directory of its drive X:"
                    : AccessRemedy(place.Tried.back(), err, "read"));
    return false;
  }
  const std::string path = platform::AbsolutePath(file.HostName());
  HostConfig config;
  // Tested before the fixed-size read below, which needs that many bytes. A longer file passes,
  // and only its first kSize bytes are used.
  if (file.Size() < static_cast<int64_t>(HostConfig::kSize)) {
    report.Fail("RENEGADE.DAT",
                path + " holds " + std::to_string(file.Size()) + " bytes, less than Renegade's configuration of " +
                    std::to_string(HostConfig::kSize),
                "point RENEGADE at the host's own main directory");
    file.Close();
    return false;
  }
  file.ReadExact(config.bytes.data(), HostConfig::kSize);
  file.Close();
  report.Ok("RENEGADE.DAT", path + " (" + place.Setting + ")");

  const std::string dataDir = config.DataDir();
  static const HostFile kFiles[] = {
      {"STRING.DAT", HostStrings::kSize, false, nullptr},
      {"USERS.DAT", HostUser::kSize, true, "user records"},
      {"SCHEME.DAT", HostScheme::kSize, false, "colour schemes"},
  };
  // A failure in one file does not stop the loop, so a single run reports on all of them.
  for (const HostFile& host : kFiles) CheckDataFile(report, dataDir, host);
  logDir = config.LogDir();
  return true;
}

// Goes from the directory's existence to its kind, its permissions and then the log file, and
// stops at the first failure, so exactly one result is reported. An empty logDir stands for the
// current directory.
void CheckLogDirectory(CheckReport& report, const std::string& logDir, const std::string& programName) {
  const std::string dir = platform::AbsolutePath(platform::HostPath(logDir.empty() ? std::string(".") : logDir));
  const char* const what = "log directory";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    report.Fail(what, platform::FailureText("find", dir, errno),
                "make it (the host names it " + logDir + "), or map its drive with KORVEL_DRIVE_<X>");
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    report.Fail(what, dir + " is not a directory", "make the log directory the host names a directory");
    return;
  }
  // Making a file in a directory takes both write and search permission on it.
  if (const int err = AccessFor(dir, W_OK | X_OK); err != 0) {
    report.Fail(what, platform::FailureText("write in", dir, err), AccessRemedy(dir, err, "write in"));
    return;
  }
  // Joined without a separator, as the log's own file name is, so logDir has to end with one
  // unless it is empty.
  const std::string log = platform::HostPath(logDir + programName + ".LOG");
  // A log that is not there is no failure: the first line written creates it, and the directory's
  // permissions were tested above. One that is there needs write permission of its own, which the
  // directory's does not give.
  const bool there = ::stat(log.c_str(), &st) == 0;
  if (const int err = there ? AccessFor(log, W_OK) : 0; err != 0) {
    report.Fail(what, platform::FailureText("append to", log, err), AccessRemedy(log, err, "write to"));
    return;
  }
  report.Ok(what, dir + (there ? " (" + programName + ".LOG there)" : " (" + programName + ".LOG made by the first run)"));
}

}  // namespace korvel
