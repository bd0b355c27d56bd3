/*
 * Lets a test run a child under another account and open its files to that account. A test fills a
 * ChildAccount, for instance through NobodyAccount, prepares the directories while still root, and
 * the forked child calls Apply before exec.
 */
#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace korvel::testing {

namespace fs = std::filesystem;

bool RunningAsRoot() { return geteuid() == 0; }

bool ChildAccount::Apply() const {
  if (OpenFiles != 0) {
    // Soft and hard limit are set alike, and before the user changes, as raising the hard limit
    // takes root's rights.
    const rlimit limit{OpenFiles, OpenFiles};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  if (!OtherUser()) return true;
  // The user goes last: after setuid the process would have no right left to change its groups.
  return setgroups(0, nullptr) == 0 && setgid(Gid) == 0 && setuid(Uid) == 0;
}

bool NobodyAccount(ChildAccount& account, std::string& whyNot) {
  if (!RunningAsRoot()) {
    whyNot = "the tests do not run as root, so they cannot start the door as another user";
    return false;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    whyNot = "there is no user nobody";
    return false;
  }
  // The ids are copied out at once, because getpwnam's record may be overwritten by the next
  // lookup. OpenFiles keeps what the caller put there.
  account.Uid = nobody->pw_uid;
  account.Gid = nobody->pw_gid;
  return true;
}

ServiceUser::ServiceUser() : name_("korvel" + std::to_string(getpid())) {}

ServiceUser::~ServiceUser() {
  if (!Exists()) return;
  // --force: a door of the user that is still ending does not keep it.
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/sbin/userdel", "userdel", "--force", name_.c_str(), static_cast<char*>(nullptr));
    // _exit ends the child without running the test program's exit handlers or flushing its
    // buffers a second time.
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
}

bool ServiceUser::Exists() const { return getpwnam(name_.c_str()) != nullptr; }

bool GiveTree(const std::string& path, const ChildAccount& account) {
  std::error_code ec;
  // The iterator gives only what lies below path, so path itself is done first. lchown changes a
  // link and not its target.
  if (lchown(path.c_str(), account.Uid, account.Gid) != 0) return false;
  for (const auto& entry : fs::recursive_directory_iterator(path, ec))
    if (lchown(entry.path().c_str(), account.Uid, account.Gid) != 0) return false;
  return !ec;
}

namespace {

// Adds read (and, for a directory, search) for every user; a link is left
// as it is, as chmod would change what it points to.
bool OpenToEveryUser(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return true;
  // Bits are only added: a directory of 0700 becomes 0755 and a file of 0600 becomes 0644.
  const mode_t add = S_ISDIR(st.st_mode) ? (S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH)
                                         : (S_IRUSR | S_IRGRP | S_IROTH);
  return chmod(p.c_str(), st.st_mode | add) == 0;
}

}  // namespace

bool OpenDirectory(const std::string& path) { return OpenToEveryUser(path); }

bool OpenTree(const std::string& path) {
  std::error_code ec;
  if (!OpenToEveryUser(path)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(path, ec))
    if (!OpenToEveryUser(entry.path())) return false;
  return !ec;
}

}  // namespace korvel::testing
