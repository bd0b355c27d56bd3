// The line editor's command prompt, opened by "/" on an empty line: save,
// abandon, list, delete, insert, replace, search and replace, box and centre
// lines, import a file, change the item's settings, ruler, colour chart.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "store/news_record.h"
#include "store/store_settings.h"

namespace korvel {

struct EditorState;
struct Presentation;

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
  // The full-screen editor (F): its command line and the drop file it
  // wants (0 none, 1 DOOR.SYS, 2 DORINFO1.DEF).
  std::string FseCommand;
  uint8_t FseDropFile = 0;
  // The news files a save stores the text in.
  StoreSettings Files;
  // Writes an event (the text after the time stamp) to the activity log.
  void (*Log)(std::string_view message) = nullptr;
  // A text saved over an item already stored (EDIT): the record as it was
  // read, which its position must still hold for the save to write (another
  // node may have packed or moved the index meanwhile). None for a new item.
  const NewsIndexRecord* Unchanged = nullptr;
};

// What one run of the line editor works on, all of it owned by the function
// that runs the editor: the text, the item it is written for (the settings
// screen changes its settings, the save stores it with the text), what the
// function allows, and the run's presentation (how a line is shown, the
// host's pause prompt, how a program runs for the caller).
struct EditorRun {
  EditorState& Text;
  NewsIndexRecord& Item;
  const EditorSettings& Settings;
  Presentation& View;
};

// How the text ends: still open (typing goes on), abandoned (also when the
// caller is gone), saved, or not saved because the item was changed on
// another node meanwhile (EditorSettings::Unchanged).
enum class TextEnd { kOpen, kAbandoned, kSaved, kRefused };

// One command. `position` is the record the save writes (-1: a new item).
TextEnd EditCommand(EditorRun& run, int32_t position);

void NotAvailableNow();

}  // namespace korvel
