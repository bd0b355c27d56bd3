// KORVEL's own record of when READ last showed the news to a caller whom a
// host hands over in a drop file: such a host keeps no date of the last
// call the door could read (DOOR32.SYS carries none). One small file beside
// the news files (DataBaseName + ".MRK"), one line per caller, keyed by the
// host's user record number and the BBS's name:
//
//   0000000012 11/06/93 10:00 Harbor Lights                       CR LF
//
// ten digits, the date and time of the mark, the name padded to 36; every
// line is 64 bytes, so a caller's line is rewritten in place. Writers hold
// an flock on the file; a line that does not read as one (a torn write) is
// passed over and its caller has no mark.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "store/store_settings.h"

namespace korvel {

struct ReadMark {
  std::string Date = "01/01/80";  // MM/DD/YY
  std::string Time = "00:00";     // HH:MM
};

std::string ReadMarksFileName(const StoreSettings& files);  // ProgramDir + DataBaseName + ".MRK"

// The caller's mark; false when he has none. A file that is there but
// cannot be read is logged and counts as holding no mark.
bool FindReadMark(const StoreSettings& files, int32_t user, std::string_view bbsName, ReadMark& mark);
// Puts the caller's mark into the file (created when missing) under the
// file's lock and syncs it. Returns "" or why it could not be saved.
std::string SaveReadMark(const StoreSettings& files, int32_t user, std::string_view bbsName, const ReadMark& mark);

}  // namespace korvel
