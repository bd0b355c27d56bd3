// Showing one news item: reading tip, header, statistics, the text with its
// line kinds, paging and abort keys, the reading pause; and the same line
// rules feeding the export file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

class ExportWriter;
class NewsSnapshot;
struct NewsIndexRecord;
struct Presentation;

// The item, read from `store`, whose data file holds its text.
void ShowItem(Presentation& view, NewsSnapshot& store, const NewsIndexRecord& item, bool rawCommands,
              bool substituteNames, bool editMode);
void ShowItemText(Presentation& view, NewsSnapshot& store, const NewsIndexRecord& item, bool rawCommands,
                  bool substituteNames, bool editMode);
// One line of the item's text. True when the caller asked to abort after
// this line. `hasPercent` false says the line holds no '%', so no name code
// either.
bool ShowItemLine(Presentation& view, const NewsIndexRecord& item, std::string_view line, bool rawCommands,
                  bool substituteNames, bool hasPercent = true);
// Counts down on screen; the counter is 0 afterwards.
void ReadingPause(uint8_t& seconds);

// Days until the item is due for deletion (0 or less: due).
int32_t DeletionDaysLeft(const NewsIndexRecord& item);

void ExportItemLine(ExportWriter& out, Presentation& view, std::string_view line, bool hasPercent = true);
// Copies a text file into the export, then one empty line. 0 = copied.
int CopyToExport(ExportWriter& out, std::string_view fileName);

}  // namespace korvel
