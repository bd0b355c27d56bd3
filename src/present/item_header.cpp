#include "present/item_header.h"

#include "comm/colour.h"
#include "comm/session.h"
#include "platform/os/dos_file.h"
#include "present/export_writer.h"
#include "present/presentation.h"
#include "present/substitutions.h"
#include "store/news_record.h"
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

std::string HeaderTitleBar(std::string_view title) {
  // Centred by its full length: pipe codes in a title count here.
  return "|14|17" + CentredIn(title, 79) + "|16";
}

namespace {

std::string DatedText(const NewsIndexRecord& r) { return LongDate(r.PostDate(), true, false) + "  " + r.PostTime(); }

}  // namespace

void ShowItemHeader(const Presentation& view, const NewsIndexRecord& item) {
  Session& s = Sess();
  if (view.ClearScreen) {
    ClearScreen();
    StartPage();
  }
  ShowDisplayFile(view.Settings.TextDir + view.Settings.DataBaseName + "-H",
                  [&](const std::string& line) { return SubstituteHeaderCodes(view, item, line); });
  if (s.LastError != 0) {
    SendLine("", 1);
    SendPipeLine(HeaderTitleBar(item.Title()), 1);
    SendPipeLine(kHeaderLine2, 1);
    SendPipeLine(kHeaderLine3, 0);
    SendText(DatedText(item));
    SetAttr(12);
    SendLine(ItemIsNew(item, view.Caller) ? " (New)" : " (Old)", 1);
    SendPipeLine(std::string(kHeaderLine4) + item.Author(), 1);
    SendPipeLine(kHeaderLine5, 1);
  }
}

// Art lines that always follow one another go out as one fixed text.
HeaderExport::HeaderExport(ExportWriter& out)
    : out_(out),
      art23_(out.FixedText(std::string(kHeaderLine2) + "\r\n" + kHeaderLine3)),
      newArt4_(out.FixedText(std::string(" (New)\r\n") + kHeaderLine4)),
      oldArt4_(out.FixedText(std::string(" (Old)\r\n") + kHeaderLine4)),
      art5_(out.FixedText(kHeaderLine5)) {}

void HeaderExport::Write(const Presentation& view, const NewsIndexRecord& item) {
  static const char* const kExtensions[] = {".ASC", ".ANS", ".AVT"};
  const uint8_t emulation = out_.Emulation();
  if (view.CustomHeaders && emulation <= 2) {
    std::string name = view.Settings.TextDir + view.Settings.DataBaseName + "-H" + kExtensions[emulation];
    if (FileExists(name)) {
      platform::TextFileReader file;
      if (file.TryOpen(name) != 0) return;
      std::string line;
      while (file.ReadLine(line, 255)) {
        out_.Write(SubstituteHeaderCodes(view, item, line));
        out_.LineEnds(1);
      }
      out_.LineEnds(1);
      file.Close();
      return;
    }
  }
  WriteBuiltIn(view, item);
}

void HeaderExport::WriteBuiltIn(const Presentation& view, const NewsIndexRecord& r) {
  ExportWriter& out = out_;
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
  out.FixedPipeLine(art23_, 0);
  // Items of one day share their date text and new/old mark, so both are
  // formed once per posting moment (and last call) rather than per item.
  const SessionCaller& c = view.Caller;
  std::string date = r.PostDate(), time = r.PostTime();
  if (markArt4_ == nullptr || date != forDate_ || time != forTime_ || c.LastCallDate != forLastDate_ ||
      c.LastCallTime != forLastTime_) {
    dated_ = DatedText(r) + "|12";
    markArt4_ = ItemIsNew(r, c) ? &newArt4_ : &oldArt4_;
    forDate_ = date;
    forTime_ = time;
    forLastDate_ = c.LastCallDate;
    forLastTime_ = c.LastCallTime;
  }
  out.PipeLine(dated_, 0);
  // No '|' among the art's last two characters, so no colour code runs on
  // into the author and the two can be written apart.
  out.FixedPipeLine(*markArt4_, 0);
  out.PipeLine(r.Author(), 1);
  out.FixedPipeLine(art5_, 1);
}

}  // namespace korvel
