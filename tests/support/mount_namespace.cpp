/*
 * Gives the process a private mount namespace on first use and then mounts in it. Both public
 * functions go through OwnNamespace before their own mount and pass its reason on.
 */
#include "support/mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace korvel::testing {

namespace {

bool OwnNamespace(std::string& why) {
  // Set only once both steps below have worked; later mounts then share the one namespace.
  static bool entered = false;
  if (entered) return true;
  if (::unshare(CLONE_NEWNS) != 0) {
    // Read before unshare, since in a new user namespace without a map the ids no longer show as
    // the outside ones.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      why = std::string("no mount namespace: ") + std::strerror(errno);
      return false;
    }
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied. A user
    // 1000 then gets the map "0 1000 1", which makes it root inside.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  // Mounts made from here on stay in this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return false;
  }
  entered = true;
  return true;
}

}  // namespace

bool MountTmpfs(const std::string& dir, const char* size, bool readOnly, std::string& why) {
  if (!OwnNamespace(why)) return false;
  if (::mount("tmpfs", dir.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, (std::string("size=") + size).c_str()) != 0) {
    why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool BindReadOnly(const std::string& dir, std::string& why) {
  if (!OwnNamespace(why)) return false;
  // A first bind ignores the read-only flag, so a second call remounts the bind with it.
  if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    why = std::string("cannot bind a read-only mount: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace korvel::testing
