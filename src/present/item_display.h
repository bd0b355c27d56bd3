// Showing one news item: reading tip, header, statistics, the text with its
// line kinds, paging and abort keys, the reading pause; and the same line
// rules feeding the export file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

class NewsSnapshot;

// Display state of the run.
struct DisplayState {
  uint8_t JustifyWidth = 0;  // 0 = plain lines as they are; 1-79 = justified
  bool TipShown = false;
  // Set by the function running: the statistics lines after an item's
  // header (READ /N, EXPORT /N, EDIT), and EXPORT's custom header file (/H).
  bool StatsMode = false;
  bool CustomHeaders = false;
};
DisplayState& Display();
// Start-up: JustifyWidth 0, tip not shown, no statistics or custom headers,
// prompt texts at their defaults.
void ResetDisplayState();

// The current record, read from `store`, whose data file holds its text.
void ShowItem(NewsSnapshot& store, bool rawCommands, bool substituteNames, bool editMode);
void ShowItemText(NewsSnapshot& store, bool rawCommands, bool substituteNames, bool editMode);
// True when the caller asked to abort after this line. `hasPercent` false
// says the line holds no '%', so no name code either.
bool ShowItemLine(std::string_view line, bool rawCommands, bool substituteNames, bool hasPercent = true);
// Counts down on screen; the counter is 0 afterwards.
void ReadingPause(uint8_t& seconds);

// Days until the current item is due for deletion (0 or less: due).
int32_t DeletionDaysLeft();

void ExportItemLine(std::string_view line, bool hasPercent = true);
// Copies a text file into the export, then one empty line. 0 = copied.
int CopyToExport(std::string_view fileName);

}  // namespace korvel
