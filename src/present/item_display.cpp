#include "present/item_display.h"

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "platform/os/dos_file.h"
#include "present/embedded_commands.h"
#include "present/export_writer.h"
#include "present/item_header.h"
#include "present/justify.h"
#include "present/page_pause.h"
#include "present/presentation.h"
#include "present/substitutions.h"
#include "store/item_text_reader.h"
#include "store/news_record.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

namespace {

enum class LineKind { kCommand, kCentred, kBoxed, kPlain };

// The kind of a line as shown (its names substituted, when they are). A
// command line is one the SysOp wrote as such: a caller's name that begins
// with ";" makes none.
LineKind KindOf(std::string_view sysopText, std::string_view line) {
  if (!sysopText.empty() && sysopText[0] == ';') return LineKind::kCommand;
  if (line.size() >= 3 && line[0] == '`' && line[1] == '[') {
    if (line[2] == '@') return LineKind::kCentred;
    if (line[2] == '#') return LineKind::kBoxed;
  }
  return LineKind::kPlain;
}

std::string Blanks(int count) { return std::string(count > 0 ? count : 0, ' '); }

// The blanks before a centred line's text (the line without its "`[@"):
// what centres it on the 80 columns, below zero for a text too wide.
int CentringBlanks(std::string_view rest) { return (80 - VisibleLength(rest)) / 2; }

// The three lines of a boxed line around its text.
struct BoxLines {
  std::string top, left, right, bottom;
};

BoxLines BoxAround(std::string_view rest) {
  int w = VisibleLength(rest);
  std::string indent = Blanks((76 - w) / 2);
  std::string rule = RepeatText("\xC4", w + 2);
  return {"|09|16" + indent + "\xDA" + rule + "\xBF", "|09|16" + indent + "\xB3 |11", "|09|16 \xB3",
          "|09|16" + indent + "\xC0" + rule + "\xD9|03"};
}

void SendStatistics(const NewsIndexRecord& r) {
  if (r.Deleted()) SendPipeLine("|03=> Toggled for |12*|14DELETION|12*", 1);
  SendPipeLine("|03-> |11", 0);
  SendText(r.ReadOnce() ? "Read Once" : "Read Always");
  if (r.DeletionDays() == 0) {
    SendPipeLine("|03, toggled for |11Manual|03 deletion.", 2);
  } else {
    int32_t n = DeletionDaysLeft(r);
    SendPipeLine("|03, to be deleted in |11" + LongToText(n) + "|03 day" + PluralS(n) + ".", 2);
  }
}

}  // namespace

int32_t DeletionDaysLeft(const NewsIndexRecord& r) {
  std::string date = r.PostDate();
  int32_t month = TextToLong(date.substr(0, 2));
  int32_t day = date.size() >= 5 ? TextToLong(date.substr(3, 2)) : 0;
  int32_t year = date.size() >= 8 ? FullYear(TextToLong(date.substr(6, 2))) : FullYear(0);
  return JulianDay(month, day, year) + r.DeletionDays() - TodayJulian();
}

void ShowItem(Presentation& view, NewsSnapshot& store, const NewsIndexRecord& item, bool rawCommands,
              bool substituteNames, bool editMode) {
  if (!view.TipShown) {
    ClearScreen();
    SendPipeLine(
        "\n\n\r|09\xFE |11Remember; SPACE will abort news display, ENTER will continue after pause.",
        1);
    SendLine("            A or R at the END prompt will reread the current bulletin.", 1);
    WaitMillis(1500);
    view.TipShown = true;
  }
  ShowItemHeader(view, item);
  SendLine("", 1);
  if (view.StatsMode) SendStatistics(item);
  SetAttr(3);
  ShowItemText(view, store, item, rawCommands, substituteNames, editMode);
  SendLine("", 1);
}

namespace {

// The keys that do something after a plain line; any other is passed over.
bool IsAbortKey(char key) { return key == ' ' || key == 0x18; }
bool IsPauseKey(char key) { return key == 'P' || key == 'p' || key == 0x13; }

// What a key the caller pressed after a plain line does; true for an abort.
bool AfterPlainLine(const Presentation& view, char key) {
  const bool abort = IsAbortKey(key);
  if (IsPauseKey(key)) HostPause(view.Host);
  Session& s = Sess();
  if (s.LineCount >= s.PageLength) {
    HostPause(view.Host);
    StartPage();
  }
  return abort;
}

}  // namespace

void ShowItemText(Presentation& view, NewsSnapshot& store, const NewsIndexRecord& r, bool rawCommands,
                  bool substituteNames, bool editMode) {
  view.Prompts = PromptTexts{};
  ItemTextReader reader(store);
  reader.Open(r);
  std::string_view line;
  while (reader.NextLine(line)) {
    const bool abort = ShowItemLine(view, r, line, rawCommands, substituteNames, reader.LastLineHasPercent());
    if (abort && (r.Abortable() || editMode)) {
      SetAttr(12);
      if (editMode && !r.Abortable()) SendText("Editmode -> ");
      SendLine("Aborted.", 1);
      break;
    }
  }
  reader.Close();
}

bool ShowItemLine(Presentation& view, const NewsIndexRecord& item, std::string_view text, bool rawCommands,
                  bool substituteNames, bool hasPercent) {
  // A line without a name code and within the length limit is shown as it
  // stands, without a copy.
  std::string substituted;
  std::string_view line = text;
  if (substituteNames && (text.size() > kMaxText || (hasPercent && text.find('%') != std::string_view::npos))) {
    substituted = SubstituteNames(view.Caller, std::string(text));
    line = substituted;
  }
  switch (KindOf(text, line)) {
    case LineKind::kCommand:
      if (rawCommands)
        SendPipeLine(line, 1);
      else
        RunCommandLine(view, item, text, substituteNames);
      return false;
    case LineKind::kCentred: {
      const std::string_view rest = line.substr(3);
      SendIndentedPipeLine(CentringBlanks(rest), rest, 1);
      return false;
    }
    case LineKind::kBoxed: {
      std::string_view rest = line.substr(3);
      BoxLines box = BoxAround(rest);
      uint8_t before = CurrentAttr();
      SendPipeLine(box.top, 1);
      SendPipeLine(box.left, 0);
      SendPipeLine(rest, 0);
      uint8_t after = CurrentAttr();
      SendPipeLine(box.right, 1);
      SendPipeLine(box.bottom, 1);
      // A text without a colour of its own gives back the colour before the
      // box; one with a colour keeps it for what follows.
      SetAttr(after == 11 ? before : after);
      return false;
    }
    case LineKind::kPlain:
      break;
  }
  std::string justified;
  if (view.JustifyWidth != 0) {
    justified = JustifyLine(line, view.JustifyWidth);
    line = justified;
  }
  SendPipeLine(line, 1);
  return AfterPlainLine(view, PollKey());
}

void ReadingPause(uint8_t& seconds) {
  if (seconds == 0) return;
  SendPipeLine("|12** |14Reading Pause... |11" + PadRight(LongToText(seconds), 3), 0);
  while (seconds != 0) {
    WaitMillis(1000);
    --seconds;
    SendText("\b\b\b" + PadRight(LongToText(seconds), 3));
    PollKey();
  }
  EraseBack(23);
}

void ExportItemLine(ExportWriter& out, Presentation& view, std::string_view text, bool hasPercent) {
  // Most lines hold no name code and are within the length limit; they pass
  // through unchanged without being copied.
  std::string substituted;
  std::string_view line = text;
  if (text.size() > kMaxText || (hasPercent && text.find('%') != std::string_view::npos)) {
    substituted = SubstituteNames(view.Caller, std::string(text));
    line = substituted;
  }
  switch (KindOf(text, line)) {
    case LineKind::kCommand: {
      std::string word, argument;
      SplitCommandLine(line, word, argument);
      word = UpperText(word);
      if (word == "DISPLAY")
        CopyToExport(out, argument);
      else if (word == "JUSTIFY")
        ApplyJustify(view, argument);
      return;
    }
    case LineKind::kCentred: {
      // Blanks, then the text: the same bytes as the centred line whole,
      // since a blank never takes part in a colour code.
      std::string_view rest = line.substr(3);
      out.Blanks(CentringBlanks(rest));
      out.PipeLine(rest, 1);
      return;
    }
    case LineKind::kBoxed: {
      std::string_view rest = line.substr(3);
      BoxLines box = BoxAround(rest);
      uint8_t before = out.CurrentAttr();
      out.PipeLine(box.top, 1);
      out.PipeLine(box.left, 0);
      out.PipeLine(rest, 0);
      uint8_t after = out.CurrentAttr();
      out.PipeLine(box.right, 1);
      out.PipeLine(box.bottom, 1);
      out.Attr(after == 11 ? before : after);
      return;
    }
    case LineKind::kPlain:
      break;
  }
  if (view.JustifyWidth != 0)
    out.PipeLine(JustifyLine(line, view.JustifyWidth), 1);
  else
    out.PipeLine(line, 1);
}

int CopyToExport(ExportWriter& out, std::string_view fileName) {
  platform::TextFileReader file;
  int error = file.TryOpen(fileName);
  if (error != 0) return error;
  std::string line;
  while (file.ReadLine(line, 255)) {
    out.Write(line);
    out.LineEnds(1);
  }
  out.LineEnds(1);
  file.Close();
  return 0;
}

}  // namespace korvel
