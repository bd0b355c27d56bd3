/*
 * Holds output until GetKey returns something other than 0; the current colour is read first,
 * before sending the prompt can change it.
 */
#include "present/page_pause.h"

#include <cstdint>
#include <string_view>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "host/host_files.h"

namespace korvel {

void HostPause(const HostValues& host) {
  const uint8_t attr = CurrentAttr();
  const std::string_view prompt = host.Strings.PausePrompt();
  SendSchemeText(host.Scheme, prompt, 0);
  while (GetKey() == 0) {
  }
  EraseBack(static_cast<int>(prompt.size()));
  SetAttr(attr);
}

}  // namespace korvel
