// DOS file names on Linux. Both "\" and "/" separate; a drive letter X: maps to
// the directory named by the environment variable KORVEL_DRIVE_X (without it,
// to the file system root); every component is matched case-insensitively when
// the exact name does not exist, because hosts and SysOps write DOS names.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace korvel::platform {

// Host path for an existing or a new file: existing components are found
// case-insensitively; components that do not exist keep the name as given.
std::string HostPath(std::string_view dosPath);

// Directories of the PATH environment variable (split at ":" or, when the
// value looks like a DOS list, at ";").
std::vector<std::string> PathDirectories();

// Directory part of a program path up to and including its last separator
// ("\" or "/"); empty when it has none.
std::string DirectoryPart(std::string_view path);

}  // namespace korvel::platform
