// What a run that ends with a runtime failure or a refusal leaves for the
// SysOp besides its exit code and its own message: one plain line that
// names what failed, on which file and why ("Cannot create
// /srv/bbs/DOORS/NEWS/KORVEL.DAT: Permission denied (running as bbs)"),
// on the console (and on standard error where the caller's line is
// standard input or output), in the activity log and in the capture file
// KORVEL.ERR with the picture of the screen; never on the caller's line.
#pragma once
#include <string>
#include <string_view>

#include "platform/os/exit_chain.h"

namespace korvel {

// The plain line of the ending run: what the failure or the refusal said
// (ExitState::why), else what a failure's number means; empty for a run
// that ends without either.
std::string PlainFailureLine(const platform::ExitState& state);

// The block the capture file gets for one ending: the error line (or the
// exit code of a refusal), the plain line, and the picture of the
// console's 25 rows, the cursor cell shown as character 178.
std::string FailureBlock(const platform::ExitState& state, std::string_view plainLine);

// Installed as soon as the console has shown the banner: the report of a
// run that ends before its log is open (console and capture file), with
// `captureFile` in the current directory. It also keeps a descriptor in
// reserve, given back when the report is made, so that a run that ended
// for want of descriptors can still report it.
void InstallFailureReport(std::string_view captureFile);
// Installed once the log is open, after the exit report, so that the
// capture and the plain line come before the log's last lines.
void SetErrorCapture(std::string_view fileName);

}  // namespace korvel
