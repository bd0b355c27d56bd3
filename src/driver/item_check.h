// The seal check of each record read by READ, LIBRARY, EDIT and EXPORT: a
// damaged record is refused and ends the run with exit code 254.
#pragma once
#include <cstdint>

namespace korvel {

class NewsSnapshot;
struct NewsIndexRecord;

// Reads record n of the store into `item`; when its seal does not match
// (still after the store's second read, store/whole_records.h), tells the
// caller (ReadVerifiedItem, through ExitDoor) or the console
// (ReadVerifiedItemConsole), tells the exit report which record of which
// index it was, and ends the run. The seal is the one the read summed:
// nothing is summed twice.
void ReadVerifiedItem(NewsSnapshot& store, int32_t n, NewsIndexRecord& item);
void ReadVerifiedItemConsole(NewsSnapshot& store, int32_t n, NewsIndexRecord& item);

}  // namespace korvel
