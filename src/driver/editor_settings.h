// What the functions that run the line editor (ADD, EDIT) give it alike.
#pragma once
#include "author/editor_commands.h"

namespace korvel {

struct ProgramState;

// The text import for a caller of the SysOp's level, offering
// ExportFileName first, the full-screen editor of the configuration, and
// the activity log for the save's event. The settings screen is off.
EditorSettings CallerEditorSettings(const ProgramState& p);

}  // namespace korvel
