/*
 * Falls back to one default open mode while sharing is off.
 */
#include "store/store_settings.h"

#include "platform/os/dos_file.h"

namespace korvel {

uint8_t StoreSettings::ShareMode(uint8_t dosMode) const { return ShareLoaded ? dosMode : platform::mode::kDefault; }

}  // namespace korvel
