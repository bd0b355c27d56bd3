/*
 * Brackets a key wait between saving and restoring the colour attribute.
 */
#include "present/page_pause.h"

#include <cstdint>
#include <string_view>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "host/host_files.h"

namespace korvel {

void HostPause() {
  const uint8_t attr = CurrentAttr();
  const std::string_view prompt = HostStr().PausePrompt();
  SendSchemeText(prompt, 0);
  // A zero from GetKey does not end the pause; it asks again.
  while (GetKey() == 0) {
  }
  EraseBack(static_cast<int>(prompt.size()));
  SetAttr(attr);
}

}  // namespace korvel
