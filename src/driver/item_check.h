// The seal check after each record read by READ, LIBRARY, EDIT and EXPORT:
// a damaged record is refused and ends the run with exit code 254.
#pragma once
#include <cstdint>
#include <string>

namespace korvel {

struct NewsIndexRecord;

// Record `number` just read from the index at `indexPath`: tells the caller
// (VerifyItem, through ExitDoor) or the console (VerifyItemConsole) when its
// seal does not match, and the exit report which record of which file.
void VerifyItem(const NewsIndexRecord& item, int32_t number, const std::string& indexPath);
void VerifyItemConsole(const NewsIndexRecord& item, int32_t number, const std::string& indexPath);

}  // namespace korvel
