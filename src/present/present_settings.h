// What the news presentation is told by the program that uses it: where the
// host keeps its display files, the base name of the news files, and where
// its events go. The driver fills it at start-up, once the data file option
// is known; the presentation reads nothing of the driver's own.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

struct PresentSettings {
  std::string TextDir;                  // the host's display files (a DOS directory ending in a separator)
  std::string DataBaseName = "KORVEL";  // base name of the custom header files, the @0 code
  // One event of the activity log (the text after the time stamp); events
  // are dropped while none is set.
  void (*Log)(std::string_view message) = nullptr;
  // Brings a node's log into the main log before the door ends on its own
  // (HANGUP); nothing while none is set.
  void (*MergeLog)() = nullptr;
};

void SetPresentSettings(const PresentSettings& settings);
const PresentSettings& Presentation();

// An event of the presentation for the activity log.
void PresentLog(std::string_view message);

}  // namespace korvel
