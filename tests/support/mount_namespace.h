// File systems mounted for the test's process and its children only: the
// first mount gives the process a mount namespace of its own (entered
// through a user namespace where the test is not root), so that nothing
// of it is seen outside and it goes with the process.
#pragma once
#include <string>

namespace korvel::testing {

// A tmpfs of the given size ("2m") on the directory, read-only when asked
// (an empty file system that takes nothing). False, with the reason, where
// the system does not allow it.
bool MountTmpfs(const std::string& dir, const char* size, bool readOnly, std::string& why);
// The directory mounted read-only on itself: its files as they are, and
// nothing in it can be changed.
bool BindReadOnly(const std::string& dir, std::string& why);

}  // namespace korvel::testing
