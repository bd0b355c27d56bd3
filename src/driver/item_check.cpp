#include "driver/item_check.h"

#include <string>

#include "comm/colour.h"
#include "comm/session.h"
#include "driver/activity_log.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "store/news_record.h"
#include "store/seal.h"

namespace korvel {

namespace {

std::string Damaged(int32_t number, const std::string& indexPath) {
  return "Item #" + std::to_string(number) + " of " + platform::AbsolutePath(indexPath) +
         " is damaged: its seal does not match its bytes";
}

}  // namespace

void VerifyItem(const NewsIndexRecord& item, int32_t number, const std::string& indexPath) {
  if (CheckSeal(item)) return;
  SendPipeLine("\n\r\a\a|12* News data file is corrupt; please inform the SysOp.", 2);
  LogEvent("News data file is corrupt.");
  Sess().ExitCode = 254;
  ExitDoor(Damaged(number, indexPath));
}

void VerifyItemConsole(const NewsIndexRecord& item, int32_t number, const std::string& indexPath) {
  if (CheckSeal(item)) return;
  ConsoleLine("\n\r\a\a* News data file is corrupt.");
  LogEvent("News data file is corrupt.");
  platform::Halt(254, Damaged(number, indexPath));
}

}  // namespace korvel
