// EDIT: the SysOp's manager of the posted items. Every record of the index is
// listed; the one picked is shown and its settings menu changes it, marks it
// deleted, replaces its text in the line editor, shows it again or extracts
// it to a file; P moves an item to another position.
//
// Other nodes post, pack and edit while the SysOp works here. The index is
// opened afresh for each list and each item; an opened item keeps the pair
// it was read from for its text; and whatever is written goes to the index
// under the news lock, only while the item's position still holds the record
// as it was read (store/record_update.h).
#include <string>

#include "author/editor_lines.h"
#include "author/item_prompts.h"
#include "author/line_editor.h"
#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/edit_parts.h"
#include "driver/editor_settings.h"
#include "driver/functions.h"
#include "driver/header_files.h"
#include "driver/item_check.h"
#include "driver/item_list.h"
#include "driver/program_state.h"
#include "present/item_display.h"
#include "present/page_pause.h"
#include "store/item_text_reader.h"
#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "store/record_update.h"
#include "store/seal.h"
#include "util/text.h"

namespace korvel {

namespace {

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

// The item being edited: its number, the record as the menu changes it, the
// record as it was read (what its position must still hold for anything to
// be written), and the pair of files it was read from, whose data file
// holds its text.
struct OpenedItem {
  OpenedItem(const StoreSettings& files, int32_t number) : Number(number), Store(files) {}
  int32_t Number;
  NewsIndexRecord Record;
  NewsIndexRecord AsRead;
  NewsSnapshot Store;
};

// The item in the SysOp's view: command lines as text, no names put in,
// SPACE always aborts.
void ShowSysopView(Presentation& view, OpenedItem& item) { ShowItem(view, item.Store, item.Record, true, false, true); }

// The view of the opened item, its reading pause named instead of kept.
void ViewItem(Presentation& view, OpenedItem& item) {
  ShowSysopView(view, item);
  const uint8_t pause = item.Record.ReadingPause();
  if (pause != 0)
    SendPipeLine("|12** |14(temp. disabled) Reading Pause... |11" + PadRight(LongToText(pause), 3), 2);
  HostPause(view.Host);
}

void ShowSettingsMenu(const NewsIndexRecord& r) {
  const std::string title = r.Title();
  SendLine("", 1);
  SendPipeLine("|031. Title       : \"|14" + title + "|03\"", 0);
  SendPipeLine(std::string(30 - title.size(), ' ') + "   |035. Abortable     : |11" + YesNo(r.Abortable()), 1);
  SendPipeLine("|032. Author      : |14" + PadRight(r.Author(), 30) + "     |036. Read Once     : |11" +
                   YesNo(r.ReadOnce()),
               1);
  SendPipeLine("|033. ACS to read : |14" + PadRight(r.ReadAcs(), 30), 0);
  SendPipeLine("     |037. Deletion Days : |12", 0);
  SendPipeLine(r.DeletionDays() == 0 ? std::string("Manual") : LongToText(r.DeletionDays()), 1);
  SendPipeLine("|034. Date/Time   : |11" + PadRight(r.PostDate() + " at " + r.PostTime(), 30), 0);
  SendPipeLine("     |038. Reading Pause : |09", 0);
  SendPipeLine(r.ReadingPause() == 0 ? std::string("None") : LongToText(r.ReadingPause()) + " sec", 1);
  SendPipeLine("|03D. Deleted     : |11" + std::string(YesNo(r.Deleted())), 2);
  SendPipeLine("|03E. Edit news", 1);
  SendPipeLine("|03V. View news", 1);
  SendPipeLine("|03X. Extract news to file", 2);
  SendPipeLine("|09Modify setting (Q=Quit)?: |11", 0);
}

// The lines a loaded text may have: the editor starts on the line after
// them, which must be one it can type on.
int LoadableLines(const EditorState& e) { return e.MaxLines - 2; }

// The item's text in the editor's lines from line 1, each cut to the
// editor's width; at most one line more than loadable, so that a text too
// long is told apart. Returns the number of lines loaded.
int LoadItemLines(EditorState& e, OpenedItem& item) {
  const int limit = LoadableLines(e) + 1;
  ItemTextReader reader(item.Store);
  reader.Open(item.Record);
  std::string_view line;
  int loaded = 0;
  while (loaded < limit && reader.NextLine(line)) e.Line(++loaded) = Cut(line, kEditorLineMax);
  reader.Close();
  return loaded;
}

// What became of E's text.
enum class TextEdit {
  kGoOn,             // saved, abandoned or not loaded: the menu goes on
  kRefused,          // the item was changed on another node: nothing saved
  kSavedThenChanged  // saved, and changed on another node right after
};

// E: the text in the line editor, saved over the item.
TextEdit EditItemText(const ProgramState& prog, Presentation& view, OpenedItem& item) {
  SendPipeLine("|15Preparing lines...", 0);
  EditorState text;
  text.Allocate();
  const int loaded = LoadItemLines(text, item);
  EraseBack(20);
  if (loaded > LoadableLines(text)) {
    SendLine("News file is too long to edit.", 1);
    return TextEdit::kGoOn;
  }
  SendPipeLine("\n\r|03You will use the editor to edit the news.  For a quick |11LIST|03 of all commands,", 1);
  SendPipeLine("|03enter |09/?|03 on a blank line. |09/S|03 to |11SAVE|03, |09/A|03 to |11ABORT|03.  You have |14" +
                   LongToText(text.MaxLines) + "|03 lines.",
               2);
  SendPipeLine("|12Continue? [No]: |11", 0);
  if (GetKeyIn("\rNY") != 'Y') {
    SendLine("No", 2);
    return TextEdit::kGoOn;
  }
  SendLine("Yes", 2);
  ShowSysopView(view, item);
  SendPipeLine("|15Continue... ", 1);
  EditorSettings settings = CallerEditorSettings(prog);
  settings.Unchanged = &item.AsRead;
  EditorRun run{text, item.Record, settings, view};
  const TextEnd end = EditText(run, loaded + 1, item.Number);
  if (end == TextEnd::kRefused) return TextEdit::kRefused;
  if (end != TextEnd::kSaved) return TextEdit::kGoOn;
  // The record now in the index is what later writes must find there; its
  // text is in the files the save wrote to, which the item is read from
  // from now on.
  item.AsRead = item.Record;
  item.Store.Close();
  item.Store.Open();
  NewsIndexRecord now;
  if (item.Store.HasRecord(item.Number)) item.Store.ReadRecord(item.Number, now);
  return item.Store.HasRecord(item.Number) && now.bytes == item.AsRead.bytes ? TextEdit::kGoOn
                                                                             : TextEdit::kSavedThenChanged;
}

// Opens item n and runs its settings menu until Q writes it back. Returns
// when the item is done with, or when another node changed it meanwhile.
void EditItem(ProgramState& prog, Presentation& view, int32_t n) {
  OpenedItem item(prog.Store, n);
  item.Store.Open();
  if (!item.Store.HasRecord(n)) return;  // packed away since the list
  NewsIndexRecord& r = item.Record;
  ReadVerifiedItem(item.Store, n, r);
  item.AsRead = r;
  LogEvent("Edited news item \"" + r.Title() + "\".");
  ViewItem(view, item);
  for (;;) {
    ShowSettingsMenu(r);
    const char key = GetKeyIn("12345678DEQVX");
    if (key == 0) return;  // no caller any more: nothing is written
    SendLine(std::string(1, key), 1);
    if (key >= '1' && key <= '4') SendLine("", 1);
    switch (key) {
      case '1': AskTitle(r); break;
      case '2': AskAuthor(r); break;
      case '3': AskReadAcs(r); break;
      case '4': AskPostDateTime(r); break;
      case '5': r.SetAbortable(!r.Abortable()); break;
      case '6': r.SetReadOnce(!r.ReadOnce()); break;
      case '7': AskDeletionDays(r); break;
      case '8': AskReadingPause(r); break;
      case 'D': r.SetDeleted(!r.Deleted()); break;
      case 'V': ViewItem(view, item); break;
      case 'X': ExtractItem(prog, item.Store, r); break;
      case 'E':
        switch (EditItemText(prog, view, item)) {
          case TextEdit::kGoOn: break;
          case TextEdit::kRefused: SayChangedElsewhere(view.Host); return;
          case TextEdit::kSavedThenChanged:
            // The item as the menu holds it is no longer the one in the index.
            SendPipeLine("|12The text was saved; the item was changed on another node since.", 1);
            HostPause(view.Host);
            return;
        }
        break;
      case 'Q':
        StartPage();
        // Written back even when nothing changed, sealed, its texts without
        // old bytes behind them.
        r.ZeroUnusedTextBytes();
        ApplySeal(r);
        if (!RewriteRecord(prog.Store, n, item.AsRead, r)) SayChangedElsewhere(view.Host);
        return;
    }
  }
}

}  // namespace

void SayChangedElsewhere(const HostValues& host) {
  SendPipeLine("|12This item was changed on another node; nothing was saved.", 1);
  HostPause(host);
}

void EditFunction(ProgramState& prog) {
  SetUpCaller(prog);
  Session& s = Sess();
  Presentation view = NewPresentation(prog);
  view.StatsMode = true;
  ShowTitle(prog);
  if (prog.ShowFiles) ShowHeaderFiles(prog, false);
  for (;;) {
    ClearScreen();
    SendLine("", 2);
    // The list of the index as it is now.
    NewsSnapshot store(prog.Store);
    store.Open();
    ShowDisplayFile(prog.TextDir + prog.DataBaseName + "-L");
    const int32_t records = ListItems(prog.Host, store, true, s.LastError != 0);
    store.Close();
    SendPipeLine("\n\r|09Editing Mode (#0-" + LongToText(records - 1) + ",Q=Quit,P=Position): |17|11   \b\b\b", 0);
    s.AllowedChars = "1234567890QP";
    const std::string answer = InputLine(3, true);
    SendPipeLine("|03|16", 1);
    s.AllowedChars = kGeneralChars;
    if (InputGone() || answer == "Q") break;
    if (answer == "P") {
      PositionDialog(prog);
    } else if (AllDigits(answer) && TextToLong(answer) < records) {
      EditItem(prog, view, TextToLong(answer));
    }
  }
  ExitDoor();
}

}  // namespace korvel
