// A failure said the way a Linux program says it: what was done, to which
// file and the system's reason, with what that reason depends on.
//   Cannot create /srv/bbs/DOORS/NEWS/KORVEL.DAT: Permission denied (running as bbs)
// Made where the failure happens, where all three are known.
#pragma once
#include <string>
#include <string_view>

namespace korvel::platform {

// "Cannot <operation> <path>: <the system's text for errno>" (the path in
// place of "{}" where the operation holds it: "open {} for reading"), and after an
// access refusal the user the program runs as, after too many open files
// the limit. A relative path is named from the current directory.
std::string FailureText(std::string_view operation, std::string_view path, int systemError);
// The same with a reason of the program's own ("the file ends at byte 10").
std::string FailureText(std::string_view operation, std::string_view path, std::string_view reason);

// The system's text for errno with what it depends on: "Permission denied
// (running as bbs)", "Too many open files (at most 5: ulimit -n)".
std::string SystemReason(int systemError);
// The name of the user the program runs as (its effective user), else "uid N".
std::string RunningUser();
// The path as it is from the root: a relative one behind the current
// directory.
std::string AbsolutePath(std::string_view path);

}  // namespace korvel::platform
