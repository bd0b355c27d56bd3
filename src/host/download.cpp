/*
 * Lets the caller pick a transfer protocol, runs its program for a file, then raises that file's
 * download count in the host's data files. Download builds its menu from the settings, gives the
 * expanded command line to RunProgram and, once that returns 0, hands the same path to
 * CountDownload. CountDownload walks FBASES.DAT for an area with the file's directory, and
 * CountInList walks that area's .DIR list. Both are read as fixed-size records at computed
 * offsets, so the constants below must agree with the layout on disk.
 */
#include "host/download.h"

#include <cstdint>
#include <vector>

#include "comm/colour.h"
#include "comm/session.h"
#include "host/external_programs.h"
#include "host/record_fields.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr size_t kAreaSize = 237;
// A text field's greatest length is the distance to the next field less one byte: 163 - 54 - 1
// leaves 108 characters for the file directory, 54 - 41 - 1 leaves 12 for the list name.
constexpr size_t kAreaDirBase = 41, kAreaFileDir = 54, kAreaFlags = 163;
constexpr uint8_t kDirInFileDir = 0x04;
constexpr size_t kEntrySize = 146;
constexpr size_t kEntryDownloads = 76;

struct Protocol {
  char key;
  std::string command;
  std::string listName;
  // Closes the quotation mark that Download opens before the path in its log line.
  const char* logSuffix;
};

std::vector<Protocol> AvailableProtocols(const ExternalProgramSettings& c) {
  const Protocol all[] = {
      {'Z', c.ZmodemCommand, "Z. Zmodem", "\" (Zmodem)."},
      {'Y', c.YmodemCommand, "Y. Ymodem", "\" (Ymodem)."},
      {'X', c.XmodemCommand, "X. Xmodem", "\" (Xmodem)."},
      {'1', c.OtherProtocol1Command, "1. " + c.OtherProtocol1Name, "\" (Other1)."},
      {'2', c.OtherProtocol2Command, "2. " + c.OtherProtocol2Name, "\" (Other2)."},
  };
  // The table's order is kept, so the "?" list shows the protocols as Z, Y, X, 1, 2 with the
  // unconfigured ones left out.
  std::vector<Protocol> available;
  for (const Protocol& p : all)
    if (!p.command.empty()) available.push_back(p);
  return available;
}

void Log(const ExternalProgramSettings& settings, std::string_view message) {
  if (settings.Log != nullptr) settings.Log(message);
}

// A DOS path as compared: either separator read as a backslash, upper case.
std::string Comparable(std::string_view path) { return UpperText(ReplaceAll(path, "/", "\\")); }

// The two failures differ for CountDownload: kNotOpened ends its search, while kNotFound lets it
// go on to the next area.
enum class ListCount { kNotOpened, kNotFound, kCounted };

// Looks for the name in one .DIR list and counts it; the list is locked
// for the whole look, as another node may count the same entry meanwhile.
ListCount CountInList(const std::string& dirFile, const std::string& name, const std::string& padded) {
  platform::DosFile list;
  if (list.TryOpen(dirFile, platform::mode::kReadWriteDenyNone) != 0) return ListCount::kNotOpened;
  list.LockExclusive();
  std::vector<uint8_t> record(kEntrySize);
  bool counted = false;
  for (int64_t n = 0; !counted; ++n) {
    list.Seek(n * static_cast<int64_t>(kEntrySize));
    // A short read is the end of the list; a partial record at the end is not looked at.
    if (list.Read(record.data(), kEntrySize) != kEntrySize) break;
    std::string entry = Counted(record, 0, kEntryDownloads - 1);
    // Leading NUL, blank and 0xFF bytes are not part of the name and would spoil the comparison.
    size_t skip = 0;
    while (skip < entry.size() && (entry[skip] == 0 || entry[skip] == ' ' || entry[skip] == '\xFF')) ++skip;
    entry = UpperText(entry.substr(skip));
    // An empty padded form means the name has none; without that test it would match an entry with
    // a blank name.
    if (entry != name && (padded.empty() || entry != padded)) continue;
    // The count is 16 bits, low byte first: 255 becomes 256, stored as 0 and then 1.
    const uint16_t more = static_cast<uint16_t>(Word(record, kEntryDownloads) + 1);
    record[kEntryDownloads] = static_cast<uint8_t>(more & 0xFF);
    record[kEntryDownloads + 1] = static_cast<uint8_t>(more >> 8);
    // The read moved the position past this record, so it is set back to overwrite the same entry
    // and not the one after it.
    list.Seek(n * static_cast<int64_t>(kEntrySize));
    list.Write(record.data(), kEntrySize);
    counted = true;
  }
  list.Close();
  return counted ? ListCount::kCounted : ListCount::kNotFound;
}

}  // namespace

std::string PaddedFileName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 8 || name.size() - dot - 1 > 3 ||
      name.find('.', dot + 1) != std::string_view::npos)
    return {};
  // For "ABC.ZIP" the dot is at 3: "ABC" is filled to 8 characters and ".ZIP" follows from the dot
  // on.
  return PadRight(name.substr(0, dot), 8) + std::string(name.substr(dot));
}

bool CountDownload(std::string_view hostDataDir, std::string_view path) {
  // "c:/files/abc.zip" becomes "C:\FILES\ABC.ZIP", which splits into "C:\FILES\" and "ABC.ZIP";
  // directory and name are compared in this form.
  const std::string full = Comparable(path);
  const size_t cut = full.rfind('\\');
  const std::string dir = cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? full : full.substr(cut + 1);
  const std::string padded = PaddedFileName(name);
  const std::string dataDir(hostDataDir);

  platform::DosFile areas;
  areas.Open(dataDir + "FBASES.DAT", platform::mode::kReadDenyNone);
  std::vector<uint8_t> area(kAreaSize);
  bool counted = false;
  for (int64_t n = 0; !counted; ++n) {
    areas.Seek(n * static_cast<int64_t>(kAreaSize));
    if (areas.Read(area.data(), kAreaSize) != kAreaSize) break;
    const std::string fileDir = Counted(area, kAreaFileDir, kAreaFlags - kAreaFileDir - 1);
    if (WithBackslash(Comparable(fileDir)) != WithBackslash(dir)) continue;
    // The flag bit says where the area keeps its list: beside the files themselves, or in the
    // host's data directory.
    const std::string listDir = (area[kAreaFlags] & kDirInFileDir) != 0 ? WithBackslash(fileDir) : dataDir;
    const std::string dirFile = listDir + Counted(area, kAreaDirBase, kAreaFileDir - kAreaDirBase - 1) + ".DIR";
    const ListCount result = CountInList(dirFile, name, padded);
    if (result == ListCount::kNotOpened) break;  // no list to count in: the search ends
    // A name missing from this list leaves the loop running, so a later area with the same
    // directory is tried too.
    counted = result == ListCount::kCounted;
  }
  areas.Close();
  return counted;
}

void Download(const ExternalProgramSettings& settings, std::string_view path) {
  if (Sess().ComSpeed == 0) return;
  const std::vector<Protocol> protocols = AvailableProtocols(settings);
  // Another turn follows the "?" list or a program that could not be run; Q, a lost caller or a
  // finished run ends the loop.
  for (;;) {
    SendPipeLine("|09Protocol (|11?|09=|11List|09): |11", 0);
    const Protocol* chosen = nullptr;
    char key = 0;
    // Keys that match no configured protocol are passed over without an echo or a new prompt.
    for (;;) {
      key = UpperChar(GetKey());
      if (key == 0) return;  // the caller is gone
      if (key == 'Q' || key == '?') break;
      for (const Protocol& p : protocols)
        if (p.key == key) chosen = &p;
      if (chosen != nullptr) break;
    }
    SendLine(std::string(1, key), 2);
    if (key == 'Q') return;
    if (key == '?') {
      SetAttr(3);
      SendLine("Q. Quit", 1);
      for (const Protocol& p : protocols) SendLine(p.listName, 1);
      SendLine("", 1);
      continue;
    }
    Log(settings, "Download file \"" + std::string(path) + chosen->logSuffix);
    // The program gets the file's Linux path; the log keeps the item's.
    const std::string command = ExpandMacros(settings.ProtocolPath + chosen->command, platform::HostPath(path));
    // A nonzero result is a DOS error from starting the program, so the caller gets the prompt
    // again and may choose another protocol.
    if (RunProgram(settings, command, false) == 0) break;
  }
  Log(settings, "Download complete.");
  if (settings.UpdateDownloadCount && !CountDownload(settings.HostDataDir, path))
    Log(settings, "Could not update download counter.");
}

}  // namespace korvel
