/*
 * Keeps the store's one settings object, made with its defaults on first use and replaced whole by
 * SetStoreSettings.
 */
#include "store/store_settings.h"

namespace korvel {

namespace {
StoreSettings& Settings() {
  static StoreSettings settings;
  return settings;
}
}  // namespace

void SetStoreSettings(const StoreSettings& settings) { Settings() = settings; }

const StoreSettings& Store() { return Settings(); }

void StoreLog(std::string_view message) {
  if (Settings().Log != nullptr) Settings().Log(message);
}

}  // namespace korvel
