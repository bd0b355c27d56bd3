// ADD: new news items, their settings from the command line or asked, their
// text written in the line editor; several in one run.
#include <string>

#include "author/editor_commands.h"
#include "author/editor_lines.h"
#include "author/item_prompts.h"
#include "author/line_editor.h"
#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "driver/editor_settings.h"
#include "driver/functions.h"
#include "driver/program_state.h"
#include "present/item_header.h"
#include "store/news_record.h"
#include "util/text.h"

namespace korvel {

namespace {

// Up to four characters of a numeric option, as a byte (non-numbers give 0).
uint8_t ByteOption(const ProgramState& p, std::string_view option) {
  return static_cast<uint8_t>(TextToLong(p.OptionWord(option, 4)) & 0xFF);
}

// Whether the character right after the option is a Y.
bool YesOption(const ProgramState& p, std::string_view option) { return UpperText(p.OptionWord(option, 1)) == "Y"; }

// The settings of every item of the run, from the command line. Each option
// counts only with a blank before it; its value is read after it.
struct AddOptions {
  explicit AddOptions(const ProgramState& p) : run(p) {}
  const ProgramState& run;
  bool title = run.HasOption(" /T\""), realName = run.HasOption(" /R"), acs = run.HasOption(" /S:");
  bool deletionDays = run.HasOption(" /D:"), readingPause = run.HasOption(" /P:");
  bool abortable = run.HasOption(" /A"), readOnce = run.HasOption(" /E");
};

// What the settings screen of the editor refuses to change: the settings an
// option fixed.
EditorSettings SettingsFor(const AddOptions& o) {
  EditorSettings settings = CallerEditorSettings(o.run);
  settings.ModifyAllowed = true;
  settings.TitleFixed = o.title;
  settings.AcsFixed = o.run.HasOption(" /S");
  settings.AbortableFixed = o.abortable;
  settings.ReadOnceFixed = o.readOnce;
  settings.DeletionDaysFixed = o.deletionDays;
  settings.ReadingPauseFixed = o.readingPause;
  return settings;
}

void SetUpItem(const AddOptions& o, NewsIndexRecord& r) {
  const Session& s = Sess();
  r.Clear();
  r.SetPostDate(DateMDY());
  r.SetPostTime(TimeHM());

  if (o.title) {
    r.SetTitle(Cut(o.run.OptionQuoted("/T\"", 30), 30));
  } else {
    r.SetTitle("");
    AskTitle(r);
  }
  std::string author = o.realName ? s.Caller.UserName : s.Caller.UserHandle;
  if (o.run.Config.DefaultRealName()) author = s.Caller.UserName;
  r.SetAuthor(Cut(author, 30));

  if (o.acs) {
    r.SetReadAcs(Cut(ReplaceAll(o.run.OptionWord("/S:", kMaxText), "*", "|"), 30));
  } else {
    r.SetReadAcs("s00");
    AskReadAcs(r);
  }
  if (o.deletionDays) {
    r.SetDeletionDays(ByteOption(o.run, "/D:"));
  } else {
    r.SetDeletionDays(7);
    AskDeletionDays(r);
  }
  if (o.readingPause) {
    r.SetReadingPause(ByteOption(o.run, "/P:"));
  } else {
    r.SetReadingPause(0);
    AskReadingPause(r);
  }
  if (o.abortable) {
    r.SetAbortable(YesOption(o.run, "/A"));
  } else {
    r.SetAbortable(true);
    AskAbortable(r);
  }
  if (o.readOnce) {
    r.SetReadOnce(!YesOption(o.run, "/E"));
  } else {
    r.SetReadOnce(true);
    AskReadOnce(r);
  }
  r.SetTextOffset(0);
  r.SetTextLength(0);
}

void ShowEditorStart(const EditorState& text) {
  SendPipeLine("|03Please begin writing your news bulletin.  For a quick |11LIST|03 of all commands,", 1);
  SendPipeLine("|03enter |09/?|03 on a blank line.  |09/S|03 to |11SAVE|03, |09/A|03 to |11ABORT|03.  You have |14" +
                   LongToText(text.MaxLines) + "|03 lines.",
               1);
  SendPipeLine("|01" + RepeatText("\xC4", 79) + "|03", 1);
}

}  // namespace

void AddFunction(ProgramState& prog) {
  SetUpCaller(prog);
  ShowTitle(prog);
  const AddOptions options(prog);
  const EditorSettings settings = SettingsFor(options);
  Presentation view = NewPresentation(prog);
  bool another = true;
  while (another) {
    ClearScreen();
    SendPipeLine("\n\r|03Please enter the news information, then you can proceed with posting", 1);
    SendPipeLine("the actual news item.  <CR> will accept defaults.", 2);
    NewsIndexRecord item;
    SetUpItem(options, item);
    ShowItemHeader(view, item);
    EditorState text;
    text.Allocate();
    ShowEditorStart(text);
    EditorRun run{text, item, settings, view};
    EditText(run, 1, -1);
    SendPipeLine("\n\r|12Post another news item? [No]: |11", 0);
    another = GetKeyIn("\rNY") == 'Y';
    SendLine(another ? "Yes" : "No", 1);
  }
  ExitDoor();
}

}  // namespace korvel
