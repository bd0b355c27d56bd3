// The line editor's F command: the text goes to the SysOp's full-screen
// editor and comes back when the editor changed it.
//
// Every run has a work directory of its own (made under a name nobody can
// guess in the current directory, the door's user's only, taken away
// afterwards and at any end of the program), so that two nodes editing at
// once never share MSGINF, MSGTMP or a drop file. The editor runs there,
// gets MSGTMP's full path, and for a remote caller has a terminal of its
// own. MSGTMP counts as changed when its contents or its modification
// time (to the nanosecond) differ from what was written; an editor that
// removed it changed nothing.
#pragma once

#include "author/editor_commands.h"

namespace korvel {

void RunFullScreenEditor(EditorRun& run);

}  // namespace korvel
