// The driver's state of one run: what start-up learns from the command
// line, the environment and the host, owned by start-up and handed to the
// function it runs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_drop_file.h"
#include "host/host_files.h"
#include "present/presentation.h"
#include "store/news_record.h"
#include "store/store_settings.h"

namespace korvel {

inline constexpr const char* kVersion = "3.01";
inline constexpr const char* kReleaseDate = "November 6th, 1993";
inline constexpr const char* kAuthorName = "Dravik";

// Exit code of a run whose caller's line cannot be opened (a wrong
// KORVEL_COM<n>, a descriptor the host did not hand over).
inline constexpr int kExitLineUnusable = 8;
// Exit code of a run whose drop file is missing (as any host file) or
// cannot be used (too short, a line that is not what it stands for), or
// whose settings for a host without files hold nonsense.
inline constexpr int kExitHostFileMissing = 5;
inline constexpr int kExitDropFileUnusable = 9;
// Exit code of an EXPORT whose output file cannot be created.
inline constexpr int kExitExportFileUnusable = 10;
// Exit code of a run whose KORVEL.CFG is damaged (store/config_check.h).
inline constexpr int kExitConfigDamaged = 11;
// Exit code of a CHECK that found something to put right.
inline constexpr int kExitCheckFailed = 1;
// The function number of CHECK, after the eight of the door.
inline constexpr int kCheckFunction = 9;

struct ProgramState {
  std::vector<std::string> params;  // params[0] = program path, [1] = function word, ...
  std::string ProgramName = "KORVEL";   // max 8
  std::string HostName = "Renegade";    // max 30
  std::string ProgramDir;               // the news directory, ends with a separator or empty
  std::string DataBaseName = "KORVEL";  // max 8
  std::string OptionText = " ";         // max 255
  int FunctionNumber = 0;
  bool ShowFiles = false;
  bool QuickMode = false, AllDates = false;  // StatsMode and CustomHeaders: the presentation's
  uint16_t ShownCount = 0;
  std::string ExportFileName;
  // Derived from the host configuration.
  std::string TextDir, LogDir, HostSysopName;
  int SysopSecurity = 250;
  // A host that hands its callers over in drop files: the caller of this
  // run from the drop file named instead of the user number, and no host
  // file read (also for the functions without a caller, by KORVEL_HOST).
  bool DropFileMode = false;
  bool BuiltInHost = false;
  DropFileCaller Drop;
  std::string HostError;  // why the run cannot go on with this host (a message), and its exit code
  int HostErrorCode = 0;
  StoreSettings Store;  // the news files, once the data file option is known
  HostValues Host;    // the host's records (or the built-in ones) and the caller's user record
  NewsConfig Config;  // the news files' configuration record, as start-up read it
  std::string ConfigFault;  // why that record cannot be used, in plain words; "" when it can
  ExternalProgramSettings Programs;  // how programs are run for the caller

  // Parameter n (1-based like the command line), empty when absent.
  std::string Param(size_t n) const { return n < params.size() ? params[n] : std::string(); }
  size_t ParamCount() const { return params.empty() ? 0 : params.size() - 1; }

  // Option lookups on OptionText: presence of an option (searched in the
  // upper-cased text), and its value as typed.
  bool HasOption(std::string_view option) const;
  // Text after `option` up to the first blank, at most maxLen characters.
  std::string OptionWord(std::string_view option, size_t maxLen) const;
  // Text after `option` (e.g. /T") up to the next double quote or the end.
  std::string OptionQuoted(std::string_view option, size_t maxLen) const;
};

// The program directory, where the news files are: KORVEL_DIR when it is
// set, else where the program was started from (parameter 0, see
// platform/os/program_path.h).
void TakeProgramDir(ProgramState& p);
// What the run takes from the host configuration (LoadHostConfig first):
// the log and text directories and the SysOp's name, cut to their lengths;
// the news files' own base name and the SysOp's level.
void TakeHostConfig(ProgramState& p);

// The presentation of a function that shows items: the host's text
// directory, the news files' base name, the activity log, the host values,
// the session's caller, the programs' settings and the configuration's
// clear-screen flag.
Presentation NewPresentation(const ProgramState& p);

}  // namespace korvel
