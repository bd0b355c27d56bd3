// What a program the tests start runs as, besides its files: the user and
// group (a SysOp's service user rather than the test's) and the limit of
// its open files (ulimit -n). Applied in the forked child just before exec.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <string>

namespace korvel::testing {

struct ChildAccount {
  uid_t Uid = static_cast<uid_t>(-1);  // -1: the test's own
  gid_t Gid = static_cast<gid_t>(-1);
  rlim_t OpenFiles = 0;                // 0: the test's own limit

  bool OtherUser() const { return Uid != static_cast<uid_t>(-1); }
  // In the child: takes them on; false when the system refuses.
  bool Apply() const;
};

// The account "nobody" (the user of no files), for a door that runs as a
// user of its own; false with the reason where the tests cannot start a
// program as another user (they do not run as root, or there is no such
// user).
bool NobodyAccount(ChildAccount& account, std::string& whyNot);

// Gives a directory tree to the account's user (chown -R), or lets every
// user into it and read it (the scratch directories are the test's only).
bool GiveTree(const std::string& path, const ChildAccount& account);
bool OpenTree(const std::string& path);

}  // namespace korvel::testing
