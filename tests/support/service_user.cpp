#include "support/service_user.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::testing {

ServiceUser::ServiceUser() : name_("korvel" + std::to_string(getpid())) {}

ServiceUser::~ServiceUser() {
  if (!Exists()) return;
  // --force: a door of the user that is still ending does not keep it.
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/sbin/userdel", "userdel", "--force", name_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
}

bool ServiceUser::Exists() const { return getpwnam(name_.c_str()) != nullptr; }

bool RunningAsRoot() { return geteuid() == 0; }

}  // namespace korvel::testing
