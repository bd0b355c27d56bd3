// CHECK: the installation as the user the door runs as meets it, each
// check a line of the report (driver/check_report.h). Nothing is created
// or changed: files are opened for reading only, and what the door would
// write is asked of the system (access(2)), not tried.
#pragma once
#include <string>

#include "driver/check_report.h"
#include "store/store_settings.h"

namespace korvel {

// The settings of the environment: KORVEL_HOST (and under a drop-file host
// its SysOp level), each KORVEL_DRIVE_<X> given, each KORVEL_COM<n> given
// (the setting as the line is opened, a device there and the user's to
// open) and KORVEL_LINE_OPTIONS when given (its words known). True when the
// host has no Renegade files.
bool CheckHostSetting(CheckReport& report);
void CheckDriveSettings(CheckReport& report);
void CheckLineSettings(CheckReport& report);
// The limit of open files (ulimit -n) against what a run may hold at once.
void CheckOpenFiles(CheckReport& report);

// RENEGADE.DAT found by RENEGADE or BBS and the drive mapping, readable and
// whole, and the host files of its data directory. False when RENEGADE.DAT
// cannot be read; else its log directory, a DOS path, is in `logDir`.
bool CheckHostFiles(CheckReport& report, std::string& logDir);
// The directory the log goes to: there and the user's to write in, and the
// log itself, when there, his to append to.
void CheckLogDirectory(CheckReport& report, const std::string& logDir, const std::string& programName);

// The news directory the user may write in, the index and the data file
// whole (every record sealed, every text inside the data file) and the
// user's to write, KORVEL.CFG whole (or the defaults a first run would
// make) and the transfer programs and the editor it names there to run.
void CheckNewsFiles(CheckReport& report, const StoreSettings& files);

}  // namespace korvel
