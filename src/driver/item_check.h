// The seal check after each record read by READ, LIBRARY and EXPORT: a
// damaged record is refused and ends the run with exit code 254.
#pragma once

namespace korvel {

// The current record: tells the caller (VerifyItem, through ExitDoor) or the
// console (VerifyItemConsole) when its seal does not match.
void VerifyItem();
void VerifyItemConsole();

}  // namespace korvel
