/*
 * Fills the line editor's settings from the session and program state at each call, so the
 * caller's record must be loaded first.
 */
#include "driver/editor_settings.h"

#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/program_state.h"

namespace korvel {

EditorSettings CallerEditorSettings() {
  EditorSettings settings;
  settings.ImportAllowed = Sess().Caller.SecurityLevel >= Program().SysopSecurity;
  settings.ImportName = Program().ExportFileName;
  settings.Log = LogEvent;
  return settings;
}

}  // namespace korvel
