/*
 * Changes which user a test's child process runs as and prepares the files it must reach.
 * NobodyAccount looks up the user, GiveTree or OpenTree makes a directory tree usable for it, and
 * Apply takes the account on in the forked child.
 */
#include "support/child_account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace korvel::testing {

namespace fs = std::filesystem;

bool ChildAccount::Apply() const {
  if (OpenFiles != 0) {
    const rlimit limit{OpenFiles, OpenFiles};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  if (!OtherUser()) return true;
  // The order matters: once setuid has given up root, the groups can no longer be changed, so the
  // user goes last.
  return setgroups(0, nullptr) == 0 && setgid(Gid) == 0 && setuid(Uid) == 0;
}

bool NobodyAccount(ChildAccount& account, std::string& whyNot) {
  if (geteuid() != 0) {
    whyNot = "the tests do not run as root, so they cannot start the door as another user";
    return false;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    whyNot = "there is no user nobody";
    return false;
  }
  account.Uid = nobody->pw_uid;
  account.Gid = nobody->pw_gid;
  return true;
}

bool GiveTree(const std::string& path, const ChildAccount& account) {
  std::error_code ec;
  if (lchown(path.c_str(), account.Uid, account.Gid) != 0) return false;
  for (const auto& entry : fs::recursive_directory_iterator(path, ec))
    if (lchown(entry.path().c_str(), account.Uid, account.Gid) != 0) return false;
  return !ec;
}

bool OpenTree(const std::string& path) {
  std::error_code ec;
  const auto open = [](const fs::path& p) {
    struct stat st {};
    // Links are passed over because chmod would follow them and change a file that may lie outside
    // the tree.
    if (lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return true;
    const mode_t add = S_ISDIR(st.st_mode) ? (S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH)
                                           : (S_IRUSR | S_IRGRP | S_IROTH);
    return chmod(p.c_str(), st.st_mode | add) == 0;
  };
  if (!open(path)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(path, ec))
    if (!open(entry.path())) return false;
  return !ec;
}

}  // namespace korvel::testing
