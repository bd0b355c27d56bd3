// CHECK: the installation checked as the user the door runs as, without a
// caller and without creating or changing anything (not even the log).
#include <string>

#include "driver/activity_log.h"
#include "driver/functions.h"
#include "driver/installation_check.h"
#include "driver/program_state.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "store/store_settings.h"

namespace korvel {

void CheckFunction(ProgramState& p) {
  ConsoleLine("Checking the installation as " + platform::RunningUser() + ":");
  StoreSettings files;
  files.ProgramDir = p.ProgramDir;
  files.ProgramName = p.ProgramName;
  if (p.HasOption("/L:")) files.DataBaseName = p.OptionWord("/L:", 6);

  CheckReport report;
  const bool builtInHost = CheckHostSetting(report);
  CheckDriveSettings(report);
  // A host without Renegade files keeps its log beside the news files.
  std::string logDir = p.ProgramDir;
  if (builtInHost || CheckHostFiles(report, logDir)) CheckLogDirectory(report, logDir, p.ProgramName);
  CheckNewsFiles(report, files);
  CheckLineSettings(report);
  CheckOpenFiles(report);

  if (report.Failed() == 0)
    ConsoleLine("All " + std::to_string(report.Checked()) + " checks ok.");
  else
    ConsoleLine(std::to_string(report.Failed()) + " of " + std::to_string(report.Checked()) + " checks FAIL.");
  platform::Halt(report.Failed() == 0 ? 0 : kExitCheckFailed);
}

}  // namespace korvel
