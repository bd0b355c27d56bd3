/*
 * Keeps one shared settings object, replaced whole and read in place.
 */
#include "present/present_settings.h"

namespace korvel {

namespace {
PresentSettings& Settings() {
  // Built on first use, so calls before SetPresentSettings see the defaults.
  static PresentSettings settings;
  return settings;
}
}  // namespace

void SetPresentSettings(const PresentSettings& settings) { Settings() = settings; }

const PresentSettings& Presentation() { return Settings(); }

void PresentLog(std::string_view message) {
  if (Settings().Log != nullptr) Settings().Log(message);
}

}  // namespace korvel
