// A node number held for the run by a door that was given none (/#:auto):
// the lowest whose lock file in the news directory no running door holds.
// The hold is an flock on the open file, which the kernel gives up when the
// process ends, however it ends (kill -9 too). The files stay: removing
// one would let a door that opened it before the removal and a door that
// makes it anew hold the same number on two files of one name.
#pragma once
#include <string>

namespace korvel::platform {

struct NodeClaim {
  int Node = 0;      // the number held for the rest of the run; 0 when none
  int Errno = 0;     // why Path could not be opened; 0 when every number was held
  std::string Path;  // the lock file that could not be opened
};

// The name of node n's lock file in a directory (a Linux path that is
// empty or ends with "/").
std::string NodeLockPath(const std::string& hostDir, int node);

// Takes the lowest number from `first` to `last` whose lock file no other
// process holds, creating the file when it is missing. Stops at the first
// file that cannot be opened (a directory the user may not write to, a
// name that is no regular file).
NodeClaim ClaimFreeNode(const std::string& hostDir, int first, int last);

}  // namespace korvel::platform
