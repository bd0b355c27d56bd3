// The parts of EDIT, the SysOp's item manager, that edit_function.cpp runs
// from its list and its settings menu.
#pragma once

namespace korvel {

class NewsSnapshot;
struct HostValues;
struct NewsIndexRecord;
struct ProgramState;

// X: the item's text, read from `store`, into a file the SysOp names
// (created, appended to or overwritten), with a line of dashes and, if
// wanted, the item's settings before it.
void ExtractItem(const ProgramState& p, NewsSnapshot& store, const NewsIndexRecord& item);

// P: moves an item to stand in front of another one.
void PositionDialog(const ProgramState& p);

// Another node packed, moved or rewrote the index since the SysOp read the
// item: nothing was written. Waits for a key (the host's pause prompt), so
// that the SysOp reads it before the list comes again.
void SayChangedElsewhere(const HostValues& host);

}  // namespace korvel
