// EDIT's extraction of an item's text into a file the SysOp names.
#include <string>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "driver/edit_parts.h"
#include "driver/program_state.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "store/item_text_reader.h"
#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr int kNameField = 75;

std::string AskFileName(const std::string& offered) {
  Session& s = Sess();
  SendLine("", 1);
  SendPipeLine("|09Enter path & filename to extract to:\r\n:|17|11", 0);
  SendText(std::string(kNameField, ' ') + std::string(kNameField, '\b') + offered);
  s.AllowedChars = kFileNameChars;
  s.PresetInput = offered;
  // As typed: a file made here is named as the SysOp wrote it; one that is
  // there is found in any case all the same.
  std::string name = InputLine(kNameField, false);
  s.AllowedChars = kGeneralChars;
  SendPipeLine("|12|16", 2);
  return name;
}

// Y, N or Enter; the answer shown as Yes or No with one line end.
bool YesNoAnswer(const std::string& question, bool enterMeans) {
  SendPipeLine(question, 0);
  const char key = GetKeyIn("\rNY");
  const bool yes = key == 'Y' || (key == '\r' && enterMeans);
  SendLine(yes ? "Yes" : "No", 1);
  return yes;
}

// Opens the file for the extraction: created when missing; when there, to
// be appended to or, confirmed, overwritten. Only a regular file that may be
// written, and never one of the news files. False when nothing is to be
// written (the SysOp was told why).
bool OpenExtractFile(const StoreSettings& files, const std::string& name, platform::DosFile& file) {
  bool existed = false;
  const auto refused = [&] {
    if (file.IsOpen()) file.Close();
    SendPipeLine("|15Error opening file.", 1);
    return false;
  };
  if (IsNewsFile(files, platform::HostPath(name)) || file.TryOpenOutput(name, existed) != 0 ||
      IsNewsFile(files, file.HostName()))
    return refused();
  if (!existed) return true;
  if (YesNoAnswer("|12File already exists; Append to this file? [Yes]: |11", true)) {
    file.Seek(file.Size());
    return true;
  }
  if (!YesNoAnswer("|12Are you sure you wish to overwrite this file? [No]: |11", false)) {
    file.Close();
    SetAttr(15);
    SendLine("Export aborted.", 1);
    return false;
  }
  file.Truncate();
  return true;
}

// The settings block that may stand before the text.
std::string HeaderBlock(const NewsIndexRecord& r) {
  std::string status;
  if (r.Abortable()) status += "Abortable  ";
  if (r.ReadOnce()) status += "ReadOnce  ";
  if (r.ReadingPause() != 0) status += "Pause:" + LongToText(r.ReadingPause());
  const std::string deletion =
      r.DeletionDays() == 0 ? std::string("Manual Deletion") : "Delete after " + LongToText(r.DeletionDays()) + " days";
  return " Title : " + PadRight(r.Title(), 30) + "   ACS : " + PadRight(r.ReadAcs(), 30) + "\r\n" +
         " From  : " + PadRight(r.Author(), 30) + "    St : " + status + "\r\n" +
         " Date  : " + PadRight(r.PostDate() + "  " + r.PostTime(), 30) + "         " + deletion + "\r\n" + "\r\n";
}

}  // namespace

void ExtractItem(const ProgramState& p, NewsSnapshot& store, const NewsIndexRecord& r) {
  const std::string name = AskFileName(p.ExportFileName);
  SendPipeLine("Continue with this extraction? [No]: |11", 0);
  if (GetKeyIn("\rNY") != 'Y') {
    SendLine("No", 1);
    return;
  }
  SendLine("Yes", 2);
  platform::DosFile file;
  if (!OpenExtractFile(p.Store, name, file)) return;
  file.WriteText(RepeatText("-", 78) + "\r\n");
  if (YesNoAnswer("|12Include header information? [No]: |11", false)) file.WriteText(HeaderBlock(r));
  ItemTextReader reader(store);
  reader.Open(r);
  std::string_view line;
  while (reader.NextLine(line)) {
    file.Write(line.data(), line.size());
    file.WriteText("\r\n");
  }
  reader.Close();
  file.Close();
}

}  // namespace korvel
