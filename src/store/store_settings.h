// What the news store is told by the program that uses it: where its files
// are, whether opens set DOS sharing modes, and where its events go. The
// driver fills it at start-up, once the data file option is known; the store
// reads nothing of the driver's or the session's own.
#pragma once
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
};

void SetStoreSettings(const StoreSettings& settings);
const StoreSettings& Store();

// An event of the store for the activity log.
void StoreLog(std::string_view message);

}  // namespace korvel
