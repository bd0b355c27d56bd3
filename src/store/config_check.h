// Whether the bytes of a configuration file are a configuration record
// this program may use: 1024 bytes, every text within its field, the
// yes/no fields 0 or 1, the editor's drop file and the memory swapping
// within their ranges. A file that is not (cut short, overwritten, of
// another program) is refused as a whole: nothing in it is run.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// The first fault of a file of `fileSize` bytes whose first bytes (up to
// 1024) are `record`, in plain words, naming the field as SETUP's menu does
// ("Zmodem Command (B) is 200 characters long; its field holds 65"), or ""
// for a sound record.
std::string ConfigFault(std::string_view record, int64_t fileSize);
// The faults that leave no field to be read as such: a file of another
// size, a text longer than its field. What ConfigFault finds beyond them is
// a value out of its range, which SETUP shows and lets the SysOp set right.
std::string ConfigStructureFault(std::string_view record, int64_t fileSize);

}  // namespace korvel
