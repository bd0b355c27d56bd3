#include "present/item_header.h"

#include "comm/colour.h"
#include "comm/session.h"
#include "platform/os/dos_file.h"
#include "present/export_writer.h"
#include "present/item_display.h"
#include "present/present_settings.h"
#include "present/substitutions.h"
#include "store/news_files.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

// 29 columns of logo art ending in one blank, then a 50-character rule.
const char* const kHeaderLine2 =
    "|11\xC9\xCD\xCD\xBB\xC9\xCD\xBB\xC9\xCD\xCD\xCD\xCD\xCD\xBB\xC9\xCD\xBB \xC9\xCD\xBB"
    "\xC9\xCD\xCD\xCD\xCD\xCD\xBB |01"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
const char* const kHeaderLine3 =
    "|11\xBA  \xC8\xB9 \xBA\xBA|02\xB0|11\xCD\xCD\xCD\xCD\xB9\xBA \xBA\xCD\xBA \xBA\xBA|12\xB1 "
    "|11\xCD\xCD\xCD\xB9 |09 Dated: |14";
const char* const kHeaderLine4 =
    "|11\xBA|05\xB0|11\xCC\xBB|09\xDC |11\xBA\xBA \xCD\xCD\xCD\xCD\xB9\xBA|13\xB0    |11\xBA\xCC"
    "\xCD\xCD\xCD |14\xDD|11\xBA |09  From: |11";
const char* const kHeaderLine5 =
    "|11\xC8\xCD\xBC\xC8\xCD\xCD\xBC\xC8\xCD\xCD\xCD\xCD\xCD\xBC\xC8\xCD\xBC\xCD\xC8\xCD\xBC"
    "\xC8\xCD\xCD\xCD\xCD\xCD\xBC |01"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

std::string HeaderTitleBar() {
  // Centred by its full length: pipe codes in a title count here.
  return "|14|17" + CentredIn(CurrentRecord().Title(), 79) + "|16";
}

namespace {

std::string DatedText() {
  const NewsIndexRecord& r = CurrentRecord();
  return LongDate(r.PostDate(), true, false) + "  " + r.PostTime();
}

const char* NewOldMark() { return CurrentItemIsNew() ? " (New)" : " (Old)"; }

}  // namespace

void ShowItemHeader() {
  Session& s = Sess();
  s.Hooks.LineFilter = &SubstituteHeaderCodes;
  if (Config().ClearScreenFlag()) {
    ClearScreen();
    s.LineCount = 0;
  }
  ShowDisplayFile(Presentation().TextDir + Presentation().DataBaseName + "-H");
  if (s.LastError != 0) {
    SendLine("", 1);
    SendPipeLine(HeaderTitleBar(), 1);
    SendPipeLine(kHeaderLine2, 1);
    SendPipeLine(kHeaderLine3, 0);
    SendText(DatedText());
    SetAttr(12);
    SendLine(NewOldMark(), 1);
    SendPipeLine(std::string(kHeaderLine4) + CurrentRecord().Author(), 1);
    SendPipeLine(kHeaderLine5, 1);
  }
  s.Hooks.LineFilter = &PassLine;
}

void ExportItemHeader() {
  ExportWriter& out = Export();
  static const char* const kExtensions[] = {".ASC", ".ANS", ".AVT"};
  uint8_t emulation = out.Emulation();
  if (Display().CustomHeaders && emulation <= 2) {
    std::string name = Presentation().TextDir + Presentation().DataBaseName + "-H" + kExtensions[emulation];
    if (FileExists(name)) {
      platform::TextFileReader file;
      if (file.TryOpen(name) != 0) return;
      std::string line;
      while (file.ReadLine(line, 255)) {
        out.Write(SubstituteHeaderCodes(line));
        out.LineEnds(1);
      }
      out.LineEnds(1);
      file.Close();
      return;
    }
  }
  const NewsIndexRecord& r = CurrentRecord();
  // The title bar in its parts, without building it whole: no colour code
  // can run across from one part into the next (the title is set in
  // blanks, and "|" never follows a code's first two characters).
  std::string title = r.Title();
  int before = (79 - static_cast<int>(title.size())) / 2;
  if (before < 0) before = 0;
  out.PipeLine("|14|17", 0);
  out.Blanks(before);
  out.PipeLine(title, 0);
  out.Blanks(79 - before - static_cast<int>(title.size()));
  out.PipeLine("|16", 1);
  // Art lines that always follow one another go out as one fixed text.
  static const size_t art23 =
      out.FixedText(std::string(kHeaderLine2) + "\r\n" + kHeaderLine3);
  static const size_t newArt4 = out.FixedText(std::string(" (New)\r\n") + kHeaderLine4);
  static const size_t oldArt4 = out.FixedText(std::string(" (Old)\r\n") + kHeaderLine4);
  static const size_t art5 = out.FixedText(kHeaderLine5);
  out.FixedPipeLine(art23, 0);
  // Items of one day share their date text and new/old mark, so both are
  // formed once per posting moment (and last call) rather than per item.
  static std::string forDate, forTime, forLastDate, forLastTime, dated;
  static const size_t* markArt4 = nullptr;
  const Session& s = Sess();
  std::string date = r.PostDate(), time = r.PostTime();
  if (markArt4 == nullptr || date != forDate || time != forTime || s.Caller.LastCallDate != forLastDate ||
      s.Caller.LastCallTime != forLastTime) {
    dated = DatedText() + "|12";
    markArt4 = CurrentItemIsNew() ? &newArt4 : &oldArt4;
    forDate = date;
    forTime = time;
    forLastDate = s.Caller.LastCallDate;
    forLastTime = s.Caller.LastCallTime;
  }
  out.PipeLine(dated, 0);
  // No '|' among the art's last two characters, so no colour code runs on
  // into the author and the two can be written apart.
  out.FixedPipeLine(*markArt4, 0);
  out.PipeLine(r.Author(), 1);
  out.FixedPipeLine(art5, 1);
}

}  // namespace korvel
