// Activity log, node log merge, console pipe-colour output.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// Where the log goes: `logDir` + `programName` + ".LOG", or ".<node>" in a
// session that shows its node (merged into the main log at the end). Told
// by start-up once the host's log directory is known; the exit report
// writes there too.
void SetLogFiles(std::string_view logDir, std::string_view programName);
bool LogStarted();          // SetLogFiles was called: the log has a place
std::string LogFilePath();  // the Linux path of the file the lines go to now
// Appends a line to the log (a failure there ends the run, said in plain words).
void WriteLog(std::string_view text);
// The same for the reports of a run that is ending: "" or the failure in
// plain words, and the run goes on.
std::string TryLogLine(std::string_view text);
std::string LogStamp();  // "# " + TimeHMS + "  "
void LogEvent(std::string_view message);  // WriteLog(LogStamp() + message)
void MergeNodeLog();
// Installs the exit report into the exit chain.
void InstallExitReport();
// Console-only text with pipe colour codes, then newlines LF + one CR.
void LocalPipeLine(std::string_view text, int newlines);
// Plain console text (no codes), then newlines as CR LF each.
void ConsoleLine(std::string_view text, int newlines = 1);

// Opens a file (a Linux path) for appending, creating it when missing:
// the descriptor, or -1 with the DOS error number in `error` and errno
// kept; `created` says whether it was made. For the log's and the
// capture's files, which are opened for each line.
int OpenAppend(const std::string& path, int& error, bool* created = nullptr);
bool WriteAllTo(int fd, std::string_view bytes);  // every byte, or false (errno kept)

}  // namespace korvel
