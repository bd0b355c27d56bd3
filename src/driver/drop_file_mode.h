// Runs under a host that hands its callers over in drop files and keeps
// none of the Renegade files: READ, LIBRARY, ADD, EDIT and EXPORT take the
// drop file's path in place of the user number (a file named DOOR32.SYS or
// DOOR.SYS); with KORVEL_HOST=dropfile the functions without a caller read
// no host file either.
//
// Such a host's values: the news directory holds the display files and the
// activity log, the pause prompt and scheme are built in, and the SysOp's
// level is KORVEL_SYSOP_LEVEL (255 without it). Whether an item is new goes
// by the caller's read mark (store/read_marks.h), which READ moves on when it
// ends with the caller still there; DOOR.SYS's own last call counts where
// it is later.
#pragma once
#include <string>

#include "store/read_marks.h"

namespace korvel {

struct ProgramState;

// Whether the run's caller comes from a drop file (function number set).
bool TakesDropFile(const ProgramState& p);
// Reads the drop file and names its line, before anything is written to
// the console, so that console text keeps off that line. A file that
// cannot be used is reported by EndIfHostUnusable.
void ReadCallerDropFile(ProgramState& p);
// Whether the functions without a caller also run without host files
// (KORVEL_HOST); a value that names no host is reported by EndIfHostUnusable.
bool BuiltInHostAsked(ProgramState& p);
// Start-up's host values for a host without files.
void TakeBuiltInHost(ProgramState& p);
// After the run header is logged: a drop file or a setting that cannot be
// used ends the run, said on the console and in the log; otherwise the drop
// file and what the door chose for it are logged.
void EndIfHostUnusable(const ProgramState& p);
// The caller's values from the drop file, his last call from his read mark
// where that is later.
void TakeDropFileCaller(ProgramState& p);
// READ's end: the caller's read mark becomes the moment READ took the news,
// unless he is gone (then the door ends as on any carrier loss, the mark
// left as it was). A mark that cannot be saved is reported.
void MoveReadMarkOn(const ProgramState& p, const ReadMark& moment);

}  // namespace korvel
