#include "driver/item_check.h"

#include "comm/colour.h"
#include "comm/session.h"
#include "driver/activity_log.h"
#include "platform/os/exit_chain.h"
#include "store/news_record.h"
#include "store/seal.h"

namespace korvel {

void VerifyItem(const NewsIndexRecord& item) {
  if (CheckSeal(item)) return;
  SendPipeLine("\n\r\a\a|12* News data file is corrupt; please inform the SysOp.", 2);
  LogEvent("News data file is corrupt.");
  Sess().ExitCode = 254;
  ExitDoor();
}

void VerifyItemConsole(const NewsIndexRecord& item) {
  if (CheckSeal(item)) return;
  ConsoleLine("\n\r\a\a* News data file is corrupt.");
  LogEvent("News data file is corrupt.");
  platform::Halt(254);
}

}  // namespace korvel
