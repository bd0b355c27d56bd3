// Start-up of every run, the dispatch to the function, the caller set-up and
// the title screen of the interactive functions.
#include <signal.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "comm/colour.h"
#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/drop_file_mode.h"
#include "driver/failure_report.h"
#include "driver/functions.h"
#include "driver/post_function.h"
#include "driver/program_state.h"
#include "host/external_programs.h"
#include "host/host_files.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "platform/os/node_lock.h"
#include "present/page_pause.h"
#include "store/news_files.h"
#include "store/pack.h"
#include "store/pack_journal.h"
#include "store/store_settings.h"
#include "store/text_store.h"
#include "util/text.h"

namespace korvel {

namespace {

// Opens a news file to see that it is there. A missing file (DOS error 2)
// returns false so the caller creates it; any other failure is a runtime
// failure, so an existing file that cannot be opened is never replaced.
bool NewsFilePresent(const StoreSettings& files, const std::string& name, uint8_t dosMode) {
  platform::DosFile file;
  int error = file.TryOpen(name, files.ShareMode(dosMode));
  if (error == 0) {
    file.Close();
    return true;
  }
  if (error != 2) file.FailOpen(error);
  return false;
}

void MakeNewsFilesExist(ProgramState& p) {
  const StoreSettings& files = p.Store;
  if (!NewsFilePresent(files, files.DataFileName(), platform::mode::kReadWriteDenyNone)) {
    // Opened for appending, never truncated: another node starting at the
    // same moment may already have written the installation text into it.
    platform::DosFile data;
    if (int error = data.TryAppend(files.DataFileName()); error != 0) data.FailOpen(error);
    data.Close();
    SyncNewsDirectory(files);  // a text saved into it later must not lose the file itself
  }
  if (!NewsFilePresent(files, files.IndexFileName(), platform::mode::kReadWriteDenyNone)) {
    WriteInstallationItem(files);
    LogEvent("Initialized missing news data file.");
  }
  // Only read here: a deny-write open would wait for a SETUP that holds the
  // file on another node, and the caller at this node would hang at logon.
  if (!NewsFilePresent(files, files.ConfigFileName(), platform::mode::kReadDenyNone)) {
    WriteDefaultConfig(files);
    LogEvent("Initialized missing configuration file.");
  }
  LoadedConfig loaded = LoadConfig(files);
  p.Config = loaded.Record;
  if (!loaded.Fault.empty()) p.ConfigFault = DamagedConfigReason(p.Store, loaded.Fault);
}

// What the programs run for the caller need of the run and the
// configuration just loaded.
void TellExternalPrograms(ProgramState& p) {
  const NewsConfig& c = p.Config;
  ExternalProgramSettings& programs = p.Programs;
  programs.ProgramName = p.ProgramName;
  programs.Version = kVersion;
  programs.MemorySwapping = c.MemorySwapping();
  programs.ProtocolPath = c.ProtocolPath();
  programs.ZmodemCommand = c.ZmodemCommand();
  programs.YmodemCommand = c.YmodemCommand();
  programs.XmodemCommand = c.XmodemCommand();
  programs.OtherProtocol1Command = c.OtherProtocol1Command();
  programs.OtherProtocol1Name = c.OtherProtocol1Name();
  programs.OtherProtocol2Command = c.OtherProtocol2Command();
  programs.OtherProtocol2Name = c.OtherProtocol2Name();
  // A host without Renegade files has no file areas to count a download in.
  programs.UpdateDownloadCount = c.UpdateDownloadCount() && !p.BuiltInHost;
  programs.HostDataDir = p.Host.Config.DataDir();
  programs.Log = &LogEvent;
  programs.LocalLine = &LocalPipeLine;
}

int FunctionNumberOf(const std::string& word) {
  static const char* const kWords[] = {"ADD", "EDIT", "READ", "LIBRARY", "SETUP", "POST", "PACK", "EXPORT", "CHECK"};
  std::string upper = UpperText(word);
  for (int i = 0; i < kCheckFunction; ++i) {
    if (upper == kWords[i]) return i + 1;
  }
  return 0;
}

// Whether the command line asks for the function's help screen (or names
// no function, which shows the general one).
bool WantsHelp(const ProgramState& p) {
  const bool help = UpperText(p.Param(2)) == "HELP";
  const size_t count = p.ParamCount();
  switch (p.FunctionNumber) {
    case 1:
    case 2:
    case 3:
    case 4:
      // A drop file names the line and its speed itself.
      return help || count < (p.DropFileMode ? 2u : 4u);
    case 5:
    case 7: return help;
    case 6: return help || count == 1;
    case 8: return help || count < 3;
    default: return true;
  }
}

[[noreturn]] void RunFunction(ProgramState& p) {
  const int number = p.FunctionNumber;
  if (WantsHelp(p)) ShowHelp(p, number >= 1 && number <= 8 ? number : 0);
  // A damaged configuration runs nothing; SETUP offers to start it again.
  if (!p.ConfigFault.empty() && number != 5) platform::Halt(kExitConfigDamaged, p.ConfigFault);
  switch (number) {
    case 1: AddFunction(p); break;
    case 2: EditFunction(p); break;
    case 3: ReadFunction(p); break;
    case 4: LibraryFunction(p); break;
    case 5: SetupFunction(p); break;
    case 6: PostNewsFile(p); break;
    case 7: PackNews(p.Store); break;
    case 8: ExportFunction(p); break;
    default: break;
  }
  // POST and PACK come back here; the others normally end on their own.
  platform::Halt(0);
}

// The caller's line named by the settings cannot be used: the SysOp learns
// why on the console and in the log, the host from the exit code.
[[noreturn]] void EndForUnusableLine() {
  Sess().ExitCode = kExitLineUnusable;
  ExitDoor("Cannot open the caller's line " + CallerLineError());
}

// The command line: its words, the function it names, the news directory,
// and a drop file in place of the user number, read before the console
// writes anything so that its line is known.
void TakeCommandLine(ProgramState& p, int argc, char** argv) {
  p.params.assign(argv, argv + argc);
  p.FunctionNumber = FunctionNumberOf(p.Param(1));
  TakeProgramDir(p);
  p.DropFileMode = TakesDropFile(p);
  if (p.DropFileMode) ReadCallerDropFile(p);
}

// The session module and how the process meets signals.
void PrepareProcess() {
  InitDoorUnit();
  platform::InstallFatalSignalHandlers();
  // A file grown to the size limit is a failed write like a full disk (a
  // runtime failure that puts the files back), not a killed program.
  ::signal(SIGXFSZ, SIG_IGN);
}

// The names the run goes by and the option words after the function's own
// parameters.
void TakeOptions(ProgramState& p) {
  p.ProgramName = "KORVEL";
  p.HostName = "Renegade";
  // A drop file's path is no option: "/var/..." would read as /V.
  std::string options = " ";
  for (size_t i = p.DropFileMode ? 3 : 2; i <= p.ParamCount(); ++i) options += p.Param(i) + " ";
  p.OptionText = Cut(options, 255);
}

void ShowBanner(const ProgramState& p) {
  LocalPipeLine("\r\n|14" + p.ProgramName + " v" + kVersion + "|12 \xF9 " + kReleaseDate + " \xF9 |15" +
                    p.HostName + " News Manager and Display Door",
                1);
}

// The host's values: its files, or the built-in ones for a host that hands
// its callers over in drop files.
void TakeHost(ProgramState& p) {
  p.BuiltInHost = BuiltInHostAsked(p) || p.DropFileMode;
  if (p.BuiltInHost) {
    TakeBuiltInHost(p);
  } else {
    LoadHostConfig(p.Host);
    TakeHostConfig(p);
  }
}

// The node: the drop file's, unless the /#: option names one. /#:auto
// takes the lowest number no other door on these news files holds, and
// holds it for the run; its claim says why none could be taken.
std::optional<platform::NodeClaim> TakeNode(const ProgramState& p) {
  Session& s = Sess();
  if (p.DropFileMode && p.Drop.Usable()) {
    s.ShowNode = true;
    s.NodeNumber = p.Drop.NodeNumber;
  }
  if (!p.HasOption("/#:")) return std::nullopt;
  const std::string word = p.OptionWord("/#:", 6);
  if (UpperText(word) != "AUTO") {
    s.ShowNode = true;
    s.NodeNumber = static_cast<uint8_t>(TextToLong(word));
    return std::nullopt;
  }
  std::string dir = platform::HostPath(p.ProgramDir.empty() ? std::string("./") : p.ProgramDir);
  if (dir.back() != '/') dir += '/';
  const platform::NodeClaim claim = platform::ClaimFreeNode(dir, 1, 255);
  // Without a number the run logs as a single node does, and ends once
  // the log is open.
  s.ShowNode = claim.Node != 0;
  if (claim.Node != 0) s.NodeNumber = static_cast<uint8_t>(claim.Node);
  return claim;
}

// /#:auto found no number to hold: the exit report says why on the console
// and in the log. A lock file that cannot be made is the runtime failure of
// that open.
void EndIfNoNode(const std::optional<platform::NodeClaim>& autoNode) {
  if (!autoNode.has_value() || autoNode->Node != 0) return;
  const platform::NodeClaim& claim = *autoNode;
  if (claim.Errno != 0)
    platform::RunErrorAt(platform::DosErrorFromErrno(claim.Errno),
                         "/#:auto cannot take a node number: cannot open " + platform::AbsolutePath(claim.Path) +
                             ": " + platform::SystemReason(claim.Errno));
  platform::Halt(kExitDropFileUnusable, "/#:auto found no free node number: other doors hold all of 1 to 255");
}

// The run's log, headed by the date and node, with the exit report and the
// screen capture of a failure behind it; a host that cannot be used ends
// the run here, said in the log.
void OpenRunLog(const ProgramState& p) {
  const Session& s = Sess();
  SetLogFiles(p.LogDir, p.ProgramName);
  std::string header = "\r\n----------  " + DateLong() + ", " + p.ProgramName + " v" + kVersion;
  if (s.ShowNode) header += " (Node " + LongToText(s.NodeNumber) + ")";
  WriteLog(header);
  InstallExitReport();
  SetErrorCapture(p.ProgramName + ".ERR");
  if (p.BuiltInHost) EndIfHostUnusable(p);
}

// The news files (the /L: option names another data file) made ready for
// use: a pack cut short completed or undone, missing files made, the
// configuration read and handed on to the programs run for the caller.
void PrepareNewsFiles(ProgramState& p) {
  if (p.HasOption("/L:")) {
    p.DataBaseName = p.OptionWord("/L:", 6);
    LogEvent("Using alternate data file \"" + p.DataBaseName + "\".");
  }
  p.ShowFiles = p.HasOption(" /U");

  StoreSettings& store = p.Store;
  store.ProgramDir = p.ProgramDir;
  store.DataBaseName = p.DataBaseName;
  store.ProgramName = p.ProgramName;
  store.ShareLoaded = Sess().ShareLoaded;
  store.Log = &LogEvent;

  // A pack cut short must be completed or undone before the files are used.
  RecoverInterruptedPack(store);
  MakeNewsFilesExist(p);
  TellExternalPrograms(p);
}

}  // namespace

std::string DamagedConfigReason(const StoreSettings& files, const std::string& fault) {
  return platform::FailureText("use", platform::HostPath(files.ConfigFileName()),
                               "it is damaged (" + fault +
                                   "): run SETUP to start it again from the defaults, or remove it to have them made");
}

int Startup(int argc, char** argv) {
  // The conventions of a Linux program, before anything of a BBS is needed.
  if (argc == 2 && std::string_view(argv[1]) == "--help") return ShowUsage();
  if (argc == 2 && std::string_view(argv[1]) == "--version") return ShowVersion();

  // The run's state, handed to the function; the function ends the program
  // itself, so this lives as long as the run.
  ProgramState p;
  TakeCommandLine(p, argc, argv);
  PrepareProcess();
  TakeOptions(p);
  ShowBanner(p);
  InstallFailureReport(p.ProgramName + ".ERR");
  // Before anything that would read the host as a run does, or write.
  if (p.FunctionNumber == kCheckFunction) CheckFunction(p);
  TakeHost(p);
  const std::optional<platform::NodeClaim> autoNode = TakeNode(p);
  OpenRunLog(p);
  EndIfNoNode(autoNode);
  PrepareNewsFiles(p);

  p.QuickMode = p.AllDates = false;
  p.ShownCount = 0;
  p.ExportFileName = p.ProgramName + ".TXT";
  if (p.ParamCount() >= 1) WriteLog("? " + TimeHMS() + "  Mode: " + UpperText(p.Param(1)) + p.OptionText);

  RunFunction(p);
}

void LoadCallerRecord(ProgramState& p, int32_t number) {
  if (p.BuiltInHost) {
    // A host without user records: only a drop file can say who calls.
    platform::Halt(kExitHostFileMissing,
                   "There is no USERS.DAT under KORVEL_HOST=dropfile: give the caller's DOOR32.SYS or "
                   "DOOR.SYS in place of user number " +
                       LongToText(number));
  }
  const int64_t count = HostUserCount(p.Host.Config);
  if (count >= 0 && (number < 0 || number >= count)) {
    // The read failure it would be, said in plain words.
    platform::RunErrorAt(platform::rte::kDiskRead,
                         "User record " + LongToText(number) + " is not in " +
                             platform::AbsolutePath(platform::HostPath(p.Host.Config.DataDir() + "USERS.DAT")) +
                             ": it holds " +
                             (count == 0 ? std::string("no records")
                                         : LongToText(static_cast<int32_t>(count)) + " records, numbered 0 to " +
                                               LongToText(static_cast<int32_t>(count - 1))));
  }
  LoadHostUser(p.Host, number);
}

void SetUpCaller(ProgramState& p) {
  Session& s = Sess();
  uint8_t statusRow;
  int32_t port = TextToLong(p.Param(3));
  int32_t speed = TextToLong(p.Param(4));
  if (p.DropFileMode) {
    TakeDropFileCaller(p);
    port = p.Drop.Port;
    speed = p.Drop.Speed;
    statusRow = 25;
  } else if (!p.Param(2).empty()) {
    LoadCallerRecord(p, TextToLong(p.Param(2)));
    statusRow = 25;
  } else {
    // Local SysOp at the console: no user record, no status line.
    s.Caller.UserName = "SYSOP";
    s.Caller.UserHandle = "SYSOP";
    s.Caller.TimerRunning = false;
    s.Emulation = 1;
    s.Caller.SecondsLeft = 5940;
    statusRow = 0;
  }
  WriteLog("? " + TimeHMS() + "  User: " + s.Caller.UserName + " (" + s.Caller.UserHandle + ")");
  OpenSession(port, speed, speed, s.Caller.UserName, s.Caller.UserHandle, s.Caller.SecondsLeft, s.Emulation, statusRow);
  if (s.LastError == 2) EndForUnusableLine();
}

void ShowTitle(const ProgramState& p) {
  const std::string tagLine = p.HostName + " News Manager and Display Door";
  // The margin centres the widest logo line with its text column.
  const int widest = 32 + static_cast<int>(tagLine.size());
  const std::string margin(static_cast<size_t>(widest < 80 ? (80 - widest) / 2 : 0), ' ');

  ClearScreen();
  SendLine("", 7);
  SendPipeLine("|09" + CenterText("Varnhold Systems Presents", 80), 2);

  // KORVEL in double-line box characters, one colour per letter; each line is
  // 28 columns wide, followed by the text column.
  static const char* const kLetters[4][6] = {
      {"\xC9\xBB\xC9\xBB", "\xC9\xCD\xCD\xBB", "\xC9\xCD\xCD\xBB", "\xC9\xBB\xC9\xBB", "\xC9\xCD\xCD\xBB",
       "\xC9\xBB  "},
      {"\xBA\xC8\xBC\xBC", "\xBA\xC9\xBB\xBA", "\xBA\xC9\xBB\xBA", "\xBA\xBA\xBA\xBA", "\xBA\xC9\xCD\xBC",
       "\xBA\xBA  "},
      {"\xBA\xC9\xBB\xBB", "\xBA\xC8\xBC\xBA", "\xBA\xC9\xBB\xB9", "\xBA\xC8\xBC\xBA", "\xBA\xC8\xCD\xBB",
       "\xBA\xC8\xCD\xBB"},
      {"\xC8\xBC\xC8\xBC", "\xC8\xCD\xCD\xBC", "\xC8\xBC\xC8\xBC", "\xC8\xCD\xCD\xBC", "\xC8\xCD\xCD\xBC",
       "\xC8\xCD\xCD\xBC"}};
  static const char* const kColours[6] = {"|12", "|13", "|05", "|02", "|11", "|14"};
  const std::string column[4] = {"|14" + p.ProgramName + " v" + kVersion, "", "|11" + tagLine, ""};
  for (int row = 0; row < 4; ++row) {
    std::string line = margin;
    for (int letter = 0; letter < 6; ++letter) line += std::string(kColours[letter]) + kLetters[row][letter];
    line += "      |09| " + column[row];
    SendPipeLine(line, row == 3 ? 2 : 1);
  }
  HostPause(p.Host);
}

}  // namespace korvel
