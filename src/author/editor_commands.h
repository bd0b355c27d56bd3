// The line editor's command prompt, opened by "/" on an empty line: save,
// abandon, list, delete, insert, replace, search and replace, box and centre
// lines, import a file, change the item's settings, ruler, colour chart.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "store/news_record.h"

namespace korvel {

// What the function running the editor allows and provides.
struct EditorSettings {
  // The settings screen (M) is offered (ADD); a setting fixed by an option
  // on the command line is refused there.
  bool ModifyAllowed = false;
  bool TitleFixed = false, AcsFixed = false, AbortableFixed = false, ReadOnceFixed = false;
  bool DeletionDaysFixed = false, ReadingPauseFixed = false;
  // Text import (T), for a caller of the SysOp's level: the file name that
  // the question offers first.
  bool ImportAllowed = false;
  std::string ImportName;
  // Writes an event (the text after the time stamp) to the activity log.
  void (*Log)(std::string_view message) = nullptr;
  // A text saved over an item already stored (EDIT): the record as it was
  // read, which its position must still hold for the save to write (another
  // node may have packed or moved the index meanwhile). None for a new item.
  const NewsIndexRecord* Unchanged = nullptr;
};

// How the text ends: still open (typing goes on), abandoned (also when the
// caller is gone), saved, or not saved because the item was changed on
// another node meanwhile (EditorSettings::Unchanged).
enum class TextEnd { Open, Abandoned, Saved, Refused };

// One command. `position` is the record the save writes (-1: a new item).
TextEnd EditCommand(int32_t position, const EditorSettings& settings);

void NotAvailableNow();

}  // namespace korvel
