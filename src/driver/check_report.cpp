/*
 * Counts each check, prints its line at once, and words the remedy for a file that cannot be used.
 * AccessFor yields 0 or an errno value; AccessRemedy picks its advice from such a value, asking
 * OwnerOf whose file it is. The two counters are the only state kept between calls.
 */
#include "driver/check_report.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/activity_log.h"
#include "platform/os/failure_text.h"

namespace korvel {

namespace {

// Empty when the path cannot be looked up; a user id without a readable password entry comes back
// as text, 1005 as "uid 1005".
std::string OwnerOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  passwd entry {};
  passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return "uid " + std::to_string(st.st_uid);
}

}  // namespace

void CheckReport::Ok(std::string_view what, std::string_view found) {
  ++checked_;
  ConsoleLine("ok    " + std::string(what) + ": " + std::string(found));
}

void CheckReport::Fail(std::string_view what, std::string_view why, std::string_view remedy) {
  ++checked_;
  ++failed_;
  ConsoleLine("FAIL  " + std::string(what) + ": " + std::string(why) + "; " + std::string(remedy) + ".");
}

int AccessFor(const std::string& path, int mode) {
  // The effective user and groups are the ones the door's opens go by.
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

std::string AccessRemedy(const std::string& path, int systemError, std::string_view right) {
  const std::string user = platform::RunningUser();
  if (systemError == EROFS) return "it is on a read-only file system: mount it writable, or move it to one that is";
  // Changing the owner helps against a refusal of permission alone; ENOENT, for one, gets this
  // general sentence and no chown.
  if (systemError != EACCES && systemError != EPERM) return "see that " + user + " can " + std::string(right) + " it";
  const std::string owner = OwnerOf(path);
  std::string remedy = "let " + user + " " + std::string(right) + " it (chown " + user + " " + path + ")";
  // Running the door as root is no remedy to offer.
  if (!owner.empty() && owner != user && owner != "root") remedy += ", or run the door as " + owner;
  return remedy;
}

}  // namespace korvel
