// CHECK's look at the news directory, the news files, the configuration
// and the programs it names.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "driver/installation_check.h"
#include "host/external_programs.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/failure_text.h"
#include "store/news_files.h"
#include "store/news_record.h"
#include "store/store_settings.h"
#include "store/whole_records.h"

namespace korvel {

namespace {

std::string Linux(const std::string& dosPath) { return platform::AbsolutePath(platform::HostPath(dosPath)); }

// The directory of the news files, the user's to write in.
void CheckNewsDirectory(CheckReport& report, const StoreSettings& files) {
  const std::string dir = Linux(files.ProgramDir.empty() ? std::string(".") : files.ProgramDir);
  const char* const what = "news directory";
  const char* const remedy = "make it, and start the door through a link there or name it in KORVEL_DIR";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    report.Fail(what, platform::FailureText("find", dir, errno), remedy);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    report.Fail(what, dir + " is not a directory", remedy);
    return;
  }
  if (const int err = AccessFor(dir, W_OK | X_OK); err != 0) {
    report.Fail(what, platform::FailureText("write in", dir, err), AccessRemedy(dir, err, "write in"));
    return;
  }
  report.Ok(what, dir);
}

// A news file the door opens for reading and writing; false when it is
// not there (the first run makes it) or cannot be used (said).
bool UsableNewsFile(CheckReport& report, const std::string& what, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    report.Ok(what, path + " not there yet: the first run makes it");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    report.Fail(what, path + " is not a regular file", "remove it, and the first run makes the file");
    return false;
  }
  if (const int err = AccessFor(path, R_OK | W_OK); err != 0) {
    report.Fail(what, platform::FailureText("open {} for reading and writing", path, err),
                AccessRemedy(path, err, "read and write"));
    return false;
  }
  return true;
}

// Every record of the index sealed and its text inside the data file.
void CheckIndex(CheckReport& report, const StoreSettings& files, int64_t dataSize) {
  const std::string path = Linux(files.IndexFileName());
  const std::string what = files.DataBaseName + ".IDX";
  if (!UsableNewsFile(report, what, path)) return;
  platform::DosFile index;
  if (index.TryOpen(path, platform::mode::kReadDenyNone) != 0) {
    report.Fail(what, index.FailureText(), AccessRemedy(path, index.SystemError(), "read"));
    return;
  }
  // Read as every reader reads it (store/whole_records.h): a record being
  // rewritten by a running door is read again before it counts as damaged.
  int32_t records = RecordCount(index);
  RecordBatches batches;
  NewsIndexRecord rec;
  for (int32_t n = 0; n < records; ++n) {
    if (!batches.Read(index, n, rec)) {
      records = n;  // cut meanwhile, by a PACK
      break;
    }
    const std::string item = "item #" + std::to_string(n);
    if (!batches.LastSealed()) {
      report.Fail(what, path + ": " + item + " is damaged: its seal does not match its bytes",
                  "READ, LIBRARY, EDIT and EXPORT stop at it; restore the file from a backup");
      return;
    }
    if (static_cast<int64_t>(rec.TextOffset()) + rec.TextLength() > dataSize) {
      report.Fail(what, path + ": the text of " + item + " (\"" + rec.Title() + "\") runs past the end of " +
                                    Linux(files.DataFileName()),
                  "restore the data file from a backup, or delete the item with EDIT and PACK");
      return;
    }
  }
  index.Close();
  report.Ok(what, path + ": " + std::to_string(records) + (records == 1 ? " item" : " items") +
                              ", every one whole");
}

// The size of the data file; 0 when it is not there, as a first run makes it.
int64_t DataSize(const StoreSettings& files) {
  struct stat st {};
  return ::stat(Linux(files.DataFileName()).c_str(), &st) == 0 ? st.st_size : 0;
}

void CheckData(CheckReport& report, const StoreSettings& files) {
  const std::string path = Linux(files.DataFileName());
  const std::string what = files.DataBaseName + ".DAT";
  if (UsableNewsFile(report, what, path)) report.Ok(what, path + ": " + std::to_string(DataSize(files)) + " bytes");
}

// The configuration the door would run with: the file's, or the defaults
// a first run makes; false when the file cannot be used.
bool CheckConfig(CheckReport& report, const StoreSettings& files, NewsConfig& config) {
  const std::string path = Linux(files.ConfigFileName());
  const std::string what = files.ProgramName + ".CFG";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    config = DefaultConfig();
    report.Ok(what, path + " not there yet: the first run makes it with the defaults checked below");
    return true;
  }
  platform::DosFile file;
  if (file.TryOpen(path, platform::mode::kReadDenyNone) != 0) {
    report.Fail(what, file.FailureText(), AccessRemedy(path, file.SystemError(), "read"));
    return false;
  }
  const LoadedConfig loaded = ReadConfig(file);
  file.Close();
  if (!loaded.Fault.empty()) {
    report.Fail(what, path + " is damaged (" + loaded.Fault + ")",
                "run SETUP to start it again from the defaults, or remove it to have them made");
    return false;
  }
  config = loaded.Record;
  report.Ok(what, path + ", whole");
  return true;
}

constexpr int kProgramNotRunnable = 5;  // FindCommandProgram's DOS error for one that is there

struct ProgramLine {
  const char* what;
  std::string command;
  const char* remedy;
};

// The program a command line starts: found as the door finds it, and one
// the user may run.
void CheckProgram(CheckReport& report, const ProgramLine& line) {
  std::string word, path;
  const int error = FindCommandProgram(line.command, word, path);
  if (error == 0) {
    report.Ok(line.what, path + " (\"" + line.command + "\")");
    return;
  }
  const std::string onLinux = platform::HostPath(word);
  const std::string named = word + (word == onLinux ? std::string() : " (" + onLinux + ")");
  report.Fail(line.what,
              error == kProgramNotRunnable ? named + " is there, but not a program " + platform::RunningUser() + " may run"
                                           : named + " is not there",
              line.remedy);
}

void CheckPrograms(CheckReport& report, const NewsConfig& c) {
  const std::string path = c.ProtocolPath();
  const ProgramLine lines[] = {
      {"Zmodem", c.ZmodemCommand().empty() ? "" : path + c.ZmodemCommand(),
       "set SETUP's A and B to a Zmodem sender of this system (lrzsz: /usr/bin/ and sz -b %F)"},
      {"Ymodem", c.YmodemCommand().empty() ? "" : path + c.YmodemCommand(),
       "set SETUP's A and C to a Ymodem sender of this system (lrzsz: sb -b %F)"},
      {"Xmodem", c.XmodemCommand().empty() ? "" : path + c.XmodemCommand(),
       "set SETUP's A and D to an Xmodem sender of this system (lrzsz: sx -b %F)"},
      {"other protocol 1", c.OtherProtocol1Command().empty() ? "" : path + c.OtherProtocol1Command(),
       "set SETUP's E to a program of this system, or empty its command"},
      {"other protocol 2", c.OtherProtocol2Command().empty() ? "" : path + c.OtherProtocol2Command(),
       "set SETUP's F to a program of this system, or empty its command"},
      {"editor", c.FseCommand(), "set SETUP's G to an editor of this system (nano %F)"},
  };
  // A protocol without a command is not offered, and an editor without one
  // is not run: nothing to look for.
  for (const ProgramLine& line : lines)
    if (line.command.find_first_not_of(' ') != std::string::npos) CheckProgram(report, line);
}

}  // namespace

void CheckNewsFiles(CheckReport& report, const StoreSettings& files) {
  CheckNewsDirectory(report, files);
  CheckIndex(report, files, DataSize(files));
  CheckData(report, files);
  NewsConfig config;
  if (CheckConfig(report, files, config)) CheckPrograms(report, config);
}

}  // namespace korvel
