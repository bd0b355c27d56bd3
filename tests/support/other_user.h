// Running a program the tests start as another user than the test's: the
// account the child takes on, the users there are to take (nobody, or a
// user the test makes and removes again), and how a scratch directory is
// handed to that user. Only root may start a program as another user or
// make one; tests that need it skip otherwise.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <string>

namespace korvel::testing {

bool RunningAsRoot();

// What a program the tests start runs as, besides its files: the user and
// group (a SysOp's service user rather than the test's) and the limit of
// its open files (ulimit -n). Applied in the forked child just before exec.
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

// A user of the system made by a test (the README's install steps make it)
// and removed again: the name is this process's own, so that test programs
// running at once never meet.
class ServiceUser {
 public:
  ServiceUser();   // names the user; makes nothing
  ~ServiceUser();  // removes the user (and its group) when it exists
  ServiceUser(const ServiceUser&) = delete;
  ServiceUser& operator=(const ServiceUser&) = delete;

  const std::string& Name() const { return name_; }
  bool Exists() const;

 private:
  std::string name_;
};

// Handing a scratch directory to the other user (the scratch directories
// are the test's only): GiveTree makes the tree the account's (chown -R);
// OpenDirectory lets every user enter and read the one directory, OpenTree
// every directory and file below it as well.
bool GiveTree(const std::string& path, const ChildAccount& account);
bool OpenDirectory(const std::string& path);
bool OpenTree(const std::string& path);

}  // namespace korvel::testing
