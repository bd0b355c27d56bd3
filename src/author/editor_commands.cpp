// The line editor's command prompt and its commands.
#include "author/editor_commands.h"

#include <string>

#include "author/editor_lines.h"
#include "author/full_screen_editor.h"
#include "author/imported_text.h"
#include "author/item_prompts.h"
#include "author/line_editor.h"
#include "author/saved_text.h"
#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "platform/os/dos_file.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "present/item_display.h"
#include "present/page_pause.h"
#include "present/presentation.h"
#include "present/substitutions.h"
#include "store/news_record.h"
#include "util/text.h"

namespace korvel {

namespace {

// Enter, Esc and Q have no case of their own in EditCommand and fall to its default. A new command
// needs its key here as well as a case there.
const char* const kCommandKeys = "\r\x1B+?@ABCDEFILMQRST";
const char* const kCentredMark = "`[@";
const char* const kBoxedMark = "`[#";
// The list shows no more of a line than fits beside its number.
constexpr int kListedWidth = 76;
// An import leaves this many lines of the table free.
constexpr int kImportReserve = 5;

// Y, N or Enter (which counts as N): true for Y.
bool Confirmed(std::string_view question) {
  SendPipeLine(question, 0);
  // GetKeyIn gives 0 once the caller is gone, and that too counts as No, so a lost connection does
  // not clear or save a text.
  return GetKeyIn("YN\r") == 'Y';
}

void SayNoContinue() {
  SendLine("No", 1);
  SendLine("Continue...", 1);
}

// A line number (at most three digits; empty reads as 0). The whole number
// counts, so one past the last line is refused however large it is.
int AskLineNumber(std::string_view prompt, int emptyAnswer = 0) {
  Session& s = Sess();
  SendPipeLine(prompt, 0);
  // The permitted characters belong to the session, so the general set must come back before
  // anything else is asked. Digits alone in three places keep the answer between 0 and 999.
  s.AllowedChars = "1234567890";
  int number = TextToLong(InputLine(3, true));
  s.AllowedChars = kGeneralChars;
  // A typed 0 is taken like an empty answer. The default is echoed because the caller has not
  // typed it: with emptyAnswer 7, Enter shows 7 and returns 7.
  if (number == 0 && emptyAnswer != 0) {
    SendText(LongToText(emptyAnswer));
    number = emptyAnswer;
  }
  SendLine("", 1);
  return number;
}

std::string LineRange(const EditorState& e) { return "(1-" + LongToText(e.LastLine()) + ")? : |11"; }

// A line of the text as the display shows it, command lines as text.
void ShowLine(EditorRun& run, const std::string& line) { ShowItemLine(run.View, run.Item, line, true, false); }

void ShowHelp() {
  static const char* const kLines[] = {
      "\n\r|03(|11A|03)bort News            (|11L|03)ist News",
      "|03(|11B|03)ox (title) line      (|11M|03)odify News Options",
      "|03(|11C|03)enter Line           (|11R|03)eplace Line",
      "|03(|11D|03)elete Lines          (|11S|03)ave News",
      "|03(|11E|03)dit Line             (|11T|03)ext Import",
      "|03(|11F|03)ull Screen Editor    (|11+|03)Ruler",
  };
  for (const char* line : kLines) SendPipeLine(line, 1);
  SendPipeLine("|03(|11I|03)nsert Line           (|11@|03)Clear/Restart News", 2);
  SendPipeLine("|03Colour Reference Chart:", 1);
  SendPipeLine(
      "|11| 00-15  |03Foreground  |0101 |0202 |0303 |0404 |0505 |0606 |0707 |0808 |0909 |1010 |1111 |1212 "
      "|1313 |1414 |1515",
      1);
  SendPipeLine(
      "|11| 16-23  |03Background  |11|16[16]|16 |17[17]|16 |18[18]|16 |19[19]|16 |20[20]|16 |21[21]|16 "
      "|22[22]|16 |23[23]|16",
      2);
}

void Ruler() {
  SendPipeLine(
      "\n\r|11[|09----|11+|09----|101|09----|11+|09----|102|09----|11+|09----|103|09----|11+|09----|104|09----|11+"
      "|09----|105|09----|11+|09----|106|09----|11+|09----|107|09----|11+|09--|11]",
      1);
}

void Clear(EditorState& e) {
  if (!Confirmed("\n\r|12Clear news and start over? [No]: |11")) {
    SayNoContinue();
    return;
  }
  SendLine("Yes", 1);
  SendLine("Cleared, start over...", 2);
  e.Clear();
}

TextEnd Abandon() {
  if (!Confirmed("\n\r|12Abort news? [No]: |11")) {
    SayNoContinue();
    return TextEnd::kOpen;
  }
  SendLine("Yes", 1);
  SendLine("Aborted.", 0);
  WaitMillis(1000);
  SendLine("", 1);
  return TextEnd::kAbandoned;
}

// The line being typed becomes a centred or boxed line, its text typed next.
void MarkLine(EditorState& e, const char* mark, const char* shown) {
  // The last line of the table has to stay empty, so no mark goes there.
  if (e.Full()) return;
  e.Line(e.CurrentLine) = mark;
  SendPipeLine(shown, 0);
}

void DeleteLines(EditorState& e) {
  const int last = e.LastLine();
  int from = AskLineNumber("\n\r|09Delete from line " + LineRange(e));
  // A start past the end means the last line. In an empty text last is 0, so from becomes 0 as
  // well and the next test leaves without a change.
  if (from > last) from = last;
  if (from <= 0) return;
  int to = AskLineNumber("|09Delete to line (" + LongToText(from) + "-" + LongToText(last) + ")? [" +
                             LongToText(from) + "] : |11",
                         from);
  if (to < from) return;
  if (to > last) to = last;
  const int removed = to - from + 1;
  // Upwards, so that a line is copied down before its own place is written over.
  for (int n = to + 1; n <= last; ++n) e.Line(n - removed) = e.Line(n);
  e.CurrentLine -= removed;
  for (int n = e.CurrentLine; n <= e.MaxLines; ++n) e.Line(n).clear();
}

void SearchAndReplace(EditorRun& run) {
  EditorState& e = run.Text;
  int n = AskLineNumber("\n\r|09Edit line " + LineRange(e));
  if (n > e.LastLine()) n = e.LastLine();
  if (n <= 0) return;
  SendPipeLine("Current line:", 1);
  SetAttr(e.LineEndColour(n - 1));
  ShowLine(run, e.Line(n));
  SendPipeLine("|09Search string : |17|11", 0);
  // Thirty blanks paint the field in the background colour just set, and thirty backspaces bring
  // the cursor back to its start.
  SendText(std::string(30, ' ') + std::string(30, '\b'));
  const std::string search = InputLine(30, false);
  SetAttr(15);
  SendLine("", 1);
  std::string& line = e.Line(n);
  // An empty search string would be found at position 0 and put the replacement in front of the
  // line, so it counts as not found. Otherwise the first match is the one replaced.
  const size_t at = search.empty() ? std::string::npos : line.find(search);
  if (at == std::string::npos) {
    SendLine("String not found!", 2);
    return;
  }
  SendPipeLine("|09Replace string: |17|11", 0);
  SendText(std::string(30, ' ') + std::string(30, '\b'));
  const std::string replacement = InputLine(30, false);
  SendPipeLine("|16|15", 2);
  // In "the cat sat", cat is found at 4, and replacing it by dog joins "the ", "dog" and " sat".
  // An empty replacement removes the match. The result can outgrow the original, hence the cut. It
  // goes straight into the table, as line refers to the stored text.
  line = Cut(line.substr(0, at) + replacement + line.substr(at + search.size()), kEditorLineMax);
  SendPipeLine("Line now reads:", 1);
  SetAttr(e.LineEndColour(n - 1));
  ShowLine(run, line);
}

void InsertLine(EditorState& e) {
  const int n = AskLineNumber("\n\r|09Insert before line " + LineRange(e));
  // The two refusals are tested apart, so both messages can appear; a number below 1 (an empty
  // answer) leaves without either.
  if (n > e.LastLine()) SendLine("Invalid Line.", 1);
  if (e.Full()) SendLine("No more lines available.", 1);
  if (n < 1 || n > e.LastLine() || e.Full()) return;
  for (int k = e.CurrentLine; k >= n; --k) e.Line(k + 1) = e.Line(k);
  SendPipeLine("|15New Line:", 1);
  SetAttr(e.LineEndColour(n - 1));
  e.Line(n).clear();
  // The line typed after the command is the one after the current line now.
  EditSingleLine(e, n, e.Typable(e.CurrentLine + 1));
  SendLine("", 1);
  // Raised after the edit, which is why Typable was asked about CurrentLine + 1 above.
  ++e.CurrentLine;
}

void ReplaceLine(EditorState& e) {
  const int n = AskLineNumber("\n\r|09Replace line " + LineRange(e));
  if (n > e.LastLine()) {
    SendLine("Invalid Line.", 1);
    return;
  }
  if (n < 1) return;
  SetAttr(15);
  SendLine("Original Line:", 1);
  SetAttr(e.LineEndColour(n - 1));
  SendPipeLine(e.Line(n), 1);
  SetAttr(15);
  SendLine("New Line:", 1);
  SetAttr(e.LineEndColour(n - 1));
  // The old text is dropped before typing begins; CurrentLine stays, since the number of lines
  // does not change.
  e.Line(n).clear();
  EditSingleLine(e, n, e.Typable(e.CurrentLine));
  SendLine("", 1);
}

void ListText(EditorRun& run) {
  Session& s = Sess();
  const EditorState& e = run.Text;
  StartPage();
  const bool numbered = Confirmed("\n\r|12List with line numbers? [No]: |11");
  SendLine(numbered ? "Yes" : "No", 1);
  SendPipeLine("|12** Total lines: |14" + LongToText(e.LastLine()) + "|03", 1);
  for (int i = 1; i <= e.LastLine(); ++i) {
    const std::string& line = e.Line(i);
    if (numbered) {
      SetAttr(11);
      SendText(LongToText(i) + ": ");
      // A copy is shortened for the display; the stored line keeps its full length. Pipe codes
      // take stored characters but no width, so the visible length is measured anew after each
      // character dropped.
      std::string shown = line;
      while (!shown.empty() && VisibleLength(shown) >= kListedWidth) shown.pop_back();
      if (shown.starts_with(kCentredMark) || shown.starts_with(kBoxedMark) || shown.starts_with(";")) {
        SetAttr(140);
        SendLine("<function>", 1);
      }
      // The number was written in colour 11, so the colour the text has reached must be set again.
      SetAttr(i == 1 ? 3 : e.LineEndColour(i - 1));
      ShowLine(run, shown);
    } else {
      ShowLine(run, line);
    }
    if (s.LineCount >= s.PageLength) {
      HostPause(run.View.Host);
      StartPage();
    }
  }
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

void ShowSettings(const NewsIndexRecord& r) {
  const std::string title = r.Title();
  SendPipeLine("\n\r|031. Title       : \"|14" + title + "|03\"", 0);
  SendPipeLine(std::string(static_cast<size_t>(30 - static_cast<int>(title.size())), ' ') +
                   "   |034. Read Once     : |11" + YesNo(r.ReadOnce()),
               1);
  SendPipeLine("|032. ACS to read : |14" + PadRight(r.ReadAcs(), 30), 0);
  SendPipeLine("     |035. Deletion Days : |12", 0);
  SendPipeLine(r.DeletionDays() == 0 ? std::string("Manual") : LongToText(r.DeletionDays()), 1);
  SendPipeLine("|033. Abortable   : |11" + PadRight(YesNo(r.Abortable()), 3), 0);
  SendPipeLine(std::string(32, ' ') + "|036. Reading Pause : |09", 0);
  SendPipeLine(r.ReadingPause() == 0 ? std::string("None") : LongToText(r.ReadingPause()) + " sec", 2);
}

// Changes go into run.Item, but reach the news files only when Save stores that record with the
// text.
void ModifySettings(EditorRun& run) {
  const EditorSettings& settings = run.Settings;
  if (!settings.ModifyAllowed) {
    NotAvailableNow();
    return;
  }
  for (;;) {
    ShowSettings(run.Item);
    SendPipeLine("|09Modify setting (Q=Quit)?: |11", 0);
    const char key = GetKeyIn("123456Q");
    if (key == 0) return;
    SendLine(std::string(1, key), 2);
    if (key == 'Q') break;
    struct Setting {
      bool fixed;
      void (*ask)(NewsIndexRecord&);
    };
    // In the order of the numbers ShowSettings prints, because the key picks the entry: '4' - '1'
    // is 3, AskReadOnce. Q has left the loop by now, so the index stays within 0 to 5.
    const Setting choices[] = {
        {settings.TitleFixed, AskTitle},         {settings.AcsFixed, AskReadAcs},
        {settings.AbortableFixed, AskAbortable}, {settings.ReadOnceFixed, AskReadOnce},
        {settings.DeletionDaysFixed, AskDeletionDays}, {settings.ReadingPauseFixed, AskReadingPause},
    };
    const Setting& choice = choices[key - '1'];
    if (choice.fixed)
      NotAvailableNow();
    else
      choice.ask(run.Item);
  }
  StartPage();
  SendPipeLine("|15Continue...", 1);
}

TextEnd Save(EditorRun& run, int32_t position) {
  const EditorSettings& settings = run.Settings;
  if (!Confirmed("\n\r|12Save news? [No]: |11")) {
    SayNoContinue();
    return TextEnd::kOpen;
  }
  SendLine("Yes", 1);
  SendLine("Saving...", 1);
  // Logged only once stored: another node may have moved the item meanwhile.
  if (!StoreEditorText(settings.Files, run.Text, run.Item, position, settings.Unchanged)) return TextEnd::kRefused;
  if (settings.Log != nullptr) settings.Log("Saved news bulletin \"" + run.Item.Title() + "\".");
  return TextEnd::kSaved;
}

void ImportText(EditorRun& run) {
  const EditorSettings& settings = run.Settings;
  if (!settings.ImportAllowed) return;
  Session& s = Sess();
  SendLine("", 1);
  SendPipeLine("|09Enter file (text) to import : |17|11", 0);
  SendText(std::string(40, ' ') + std::string(40, '\b') + settings.ImportName);
  s.PresetInput = settings.ImportName;
  s.AllowedChars = kFileNameChars;
  // As typed: the file is found in any case, a Linux name as it is first.
  const std::string name = InputLine(40, false);
  s.AllowedChars = kGeneralChars;
  if (name.empty()) {
    SendPipeLine("Aborted.|16", 2);
    return;
  }
  // A wildcard may match in a directory search, but no file of that name
  // opens: it is not found either.
  if (name.find_first_of("*?") != std::string::npos || !FileExists(name)) {
    SendPipeLine("|16\n\r|15File not found.", 2);
    return;
  }
  platform::TextFileReader file;
  std::string failure;
  if (int error = OpenImportedText(file, name, name, settings.Log, failure); error != 0)
    platform::RunErrorAt(error, failure);
  SendPipeLine("|16", 2);
  EditorState& e = run.Text;
  SetAttr(e.LineEndColour(e.CurrentLine));
  // With 200 lines this is 195: the import fills lines up to 194 and leaves CurrentLine at 195. It
  // adds to the text already there, starting in the line being typed.
  const int stop = e.MaxLines - kImportReserve;
  std::string line;
  // The room is tested first, so that no line is read that has no place. Up to 255 characters are
  // read and shown, while the table keeps at most kEditorLineMax of them.
  while (e.CurrentLine < stop && file.ReadLine(line, 255)) {
    ShowLine(run, line);
    e.Line(e.CurrentLine) = Cut(line, kEditorLineMax);
    ++e.CurrentLine;
  }
  if (e.CurrentLine >= stop)
    SendPipeLine("|16|15Files can only be imported to line " + LongToText(stop) + ".", 2);
  file.Close();
}

}  // namespace

void NotAvailableNow() { SendPipeLine("|12Sorry, this function/command is not available at this time.", 1); }

// Help is the one key that asks again; another command is carried out once and ends the call. The
// result stays kOpen, which means typing goes on, unless A or S changes it.
TextEnd EditCommand(EditorRun& run, int32_t position) {
  for (;;) {
    StartPage();
    SendPipeLine("|16|09Command (?=Help): |15", 0);
    const char key = GetKeyIn(kCommandKeys);
    if (key == 0) return TextEnd::kAbandoned;  // the caller is gone: nothing is stored
    EraseBack(20);
    if (key == '?') {
      ShowHelp();
      continue;
    }
    TextEnd end = TextEnd::kOpen;
    switch (key) {
      case '+': Ruler(); break;
      case '@': Clear(run.Text); break;
      case 'A': end = Abandon(); break;
      case 'B': MarkLine(run.Text, kBoxedMark, "|15/B:"); break;
      case 'C': MarkLine(run.Text, kCentredMark, "|15/C:"); break;
      case 'D': DeleteLines(run.Text); break;
      case 'E': SearchAndReplace(run); break;
      case 'F': RunFullScreenEditor(run); break;
      case 'I': InsertLine(run.Text); break;
      case 'L': ListText(run); break;
      case 'M': ModifySettings(run); break;
      case 'R': ReplaceLine(run.Text); break;
      case 'S': end = Save(run, position); break;
      case 'T': ImportText(run); break;
      default: break;  // Q, Enter, Esc: back to typing
    }
    // The commands leave colours of their own behind, so the one the text has reached is set again
    // before typing goes on.
    SetAttr(run.Text.LineEndColour(run.Text.CurrentLine));
    return end;
  }
}

}  // namespace korvel
