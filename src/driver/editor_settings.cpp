/*
 * Builds the line editor's settings from the run's state and the session's caller, whose security
 * level must be set by then.
 */
#include "driver/editor_settings.h"

#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/program_state.h"

namespace korvel {

// The level test includes equality: with SysopSecurity 100, a caller at 100 may import, one at 99
// may not. ImportName is filled either way.
EditorSettings CallerEditorSettings(const ProgramState& p) {
  EditorSettings settings;
  settings.ImportAllowed = Sess().Caller.SecurityLevel >= p.SysopSecurity;
  settings.ImportName = p.ExportFileName;
  settings.FseCommand = p.Config.FseCommand();
  settings.FseDropFile = p.Config.FseDropFile();
  settings.Files = p.Store;
  settings.Log = LogEvent;
  return settings;
}

}  // namespace korvel
