// The seal check after each record read by READ, LIBRARY and EXPORT: a
// damaged record is refused and ends the run with exit code 254.
#pragma once

namespace korvel {

struct NewsIndexRecord;

// A record just read: tells the caller (VerifyItem, through ExitDoor) or the
// console (VerifyItemConsole) when its seal does not match.
void VerifyItem(const NewsIndexRecord& item);
void VerifyItemConsole(const NewsIndexRecord& item);

}  // namespace korvel
