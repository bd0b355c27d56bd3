// The parts of EDIT, the SysOp's item manager, that edit_function.cpp runs
// from its list and its settings menu.
#pragma once

namespace korvel {

class NewsSnapshot;
struct ProgramState;

// X: the current record's text, read from `store`, into a file the SysOp
// names (created, appended to or overwritten), with a line of dashes and,
// if wanted, the item's settings before it.
void ExtractItem(const ProgramState& p, NewsSnapshot& store);

// P: moves an item to stand in front of another one.
void PositionDialog();

// Another node packed, moved or rewrote the index since the SysOp read the
// item: nothing was written. Waits for a key, so that the SysOp reads it
// before the list comes again.
void SayChangedElsewhere();

}  // namespace korvel
