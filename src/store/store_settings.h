// What the news store is told by the program that uses it: where its files
// are, whether opens set DOS sharing modes, and where its events go. The
// driver makes it at start-up, once the data file option is known, and hands
// it to every operation of the store; the store reads nothing of the
// driver's or the session's own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

struct StoreSettings {
  std::string ProgramDir;              // DOS directory of the files; ends with a separator or empty
  std::string DataBaseName = "KORVEL"; // base name of the index, data, lock and packing files
  std::string ProgramName = "KORVEL";  // base name of the configuration file
  bool ShareLoaded = false;            // opens set the DOS sharing modes
  // One event of the activity log (the text after the time stamp); events
  // are dropped while none is set.
  void (*Log)(std::string_view message) = nullptr;

  // ProgramDir + DataBaseName + extension (".IDX", ".DAT", ".LCK", ".PDA", ...).
  std::string FileName(std::string_view extension) const { return ProgramDir + DataBaseName + std::string(extension); }
  std::string IndexFileName() const { return FileName(".IDX"); }
  std::string DataFileName() const { return FileName(".DAT"); }
  std::string ConfigFileName() const { return ProgramDir + ProgramName + ".CFG"; }
  // The open mode for a news file: the DOS sharing mode when ShareLoaded.
  uint8_t ShareMode(uint8_t dosMode) const;
  // An event of the store for the activity log.
  void LogEvent(std::string_view message) const {
    if (Log != nullptr) Log(message);
  }
};

}  // namespace korvel
