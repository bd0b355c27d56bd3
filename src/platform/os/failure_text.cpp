/*
 * Puts the message for a failed file operation together from the operation, the path and a reason.
 * The errno overload gets its reason from SystemReason and passes it to the other overload, which
 * makes the path absolute and joins the parts. Nothing is kept between calls, and a lookup that
 * fails leads to a plainer text.
 */
#include "platform/os/failure_text.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace korvel::platform {

std::string RunningUser() {
  const uid_t uid = ::geteuid();
  passwd entry {};
  passwd* found = nullptr;
  char buffer[1024];
  // A return of 0 with found still null means the uid has no entry, so both are tested; uid 1005
  // without one gives "uid 1005".
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return std::string(path);
  std::string dir = here;
  // In the root directory getcwd gives "/" already; a second slash would make "//a" of "a".
  if (dir.back() != '/') dir += '/';
  while (path.starts_with("./")) path.remove_prefix(2);
  return dir + std::string(path);
}

std::string SystemReason(int systemError) {
  std::string reason = std::strerror(systemError);
  switch (systemError) {
    case EACCES:
    case EPERM:
      // Whose rights were too few is what the SysOp needs to know.
      reason += " (running as " + RunningUser() + ")";
      break;
    case EMFILE: {
      rlimit limit {};
      if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        reason += " (at most " + std::to_string(limit.rlim_cur) + ": ulimit -n)";
      break;
    }
    default:
      break;
  }
  return reason;
}

std::string FailureText(std::string_view operation, std::string_view path, int systemError) {
  return FailureText(operation, path, std::string_view(SystemReason(systemError)));
}

std::string FailureText(std::string_view operation, std::string_view path, std::string_view reason) {
  std::string text = "Cannot " + std::string(operation);
  const std::string named = path.empty() ? std::string("a file without a name") : AbsolutePath(path);
  // The search runs before the path goes in, so braces in a file's name stay as they are: "open {}
  // for reading" with /a/b gives "Cannot open /a/b for reading".
  if (const size_t at = text.find("{}"); at != std::string::npos)
    text.replace(at, 2, named);
  else
    text += " " + named;
  return text + ": " + std::string(reason);
}

}  // namespace korvel::platform
