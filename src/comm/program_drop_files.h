// The drop files a door hands to a program it runs, from the session's
// values: DOOR.SYS (31 lines) and DORINFO1.DEF (or DORINFOn.DEF by node,
// 13 lines), CR LF line ends. `dir` is put before the name as it is (empty:
// the current directory). An existing file is replaced; a symbolic link
// in its place is not followed. A file that cannot be made sets LastError
// 9 and is skipped.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

void WriteDoorSys(std::string_view dir);
void WriteDorinfo(std::string_view dir);

}  // namespace korvel
