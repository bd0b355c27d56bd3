/*
 * Lets a record through only when its seal held; otherwise the damage is announced, logged and
 * given as the reason the run ends. The two readers differ in their way out: one speaks to the
 * caller and leaves through ExitDoor, the other writes to the console and halts directly.
 */
#include "driver/item_check.h"

#include <string>

#include "comm/colour.h"
#include "comm/session.h"
#include "driver/activity_log.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "store/news_record.h"
#include "store/news_snapshot.h"

namespace korvel {

namespace {

std::string Damaged(int32_t number, const std::string& indexPath) {
  return "Item #" + std::to_string(number) + " of " + platform::AbsolutePath(indexPath) +
         " is damaged: its seal does not match its bytes";
}

}  // namespace

void ReadVerifiedItem(NewsSnapshot& store, int32_t n, NewsIndexRecord& item) {
  if (store.ReadRecord(n, item)) return;
  SendPipeLine("\n\r\a\a|12* News data file is corrupt; please inform the SysOp.", 2);
  LogEvent("News data file is corrupt.");
  // ExitDoor is handed only the reason, so the code must be in the session beforehand.
  Sess().ExitCode = 254;
  ExitDoor(Damaged(n, store.Index().HostName()));
}

void ReadVerifiedItemConsole(NewsSnapshot& store, int32_t n, NewsIndexRecord& item) {
  if (store.ReadRecord(n, item)) return;
  ConsoleLine("\n\r\a\a* News data file is corrupt.");
  LogEvent("News data file is corrupt.");
  platform::Halt(254, Damaged(n, store.Index().HostName()));
}

}  // namespace korvel
