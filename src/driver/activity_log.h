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
void WriteLog(std::string_view text);
std::string LogStamp();  // "# " + TimeHMS + "  "
void LogEvent(std::string_view message);  // WriteLog(LogStamp() + message)
void MergeNodeLog();
// Installs the exit report and the error capture into the exit chain.
void InstallExitReport();
void SetErrorCapture(std::string_view fileName);
// The block the capture appends for one failure: the error line and the
// picture of the console's 25 rows, the cursor cell shown as character 178.
std::string FailureBlock(int errorCode, uint16_t segment, uint16_t offset);
// Console-only text with pipe colour codes, then newlines LF + one CR.
void LocalPipeLine(std::string_view text, int newlines);
// Plain console text (no codes), then newlines as CR LF each.
void ConsoleLine(std::string_view text, int newlines = 1);

}  // namespace korvel
