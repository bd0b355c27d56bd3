#include "platform/os/failure_text.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvel::platform {
namespace {

std::string Here() {
  char dir[4096];
  return getcwd(dir, sizeof dir) != nullptr ? dir : "";
}

// The operation, the file as it is from the root and the system's reason,
// with what the reason depends on where it depends on something.
TEST(FailureText, SaysWhatWasDoneToWhichFileAndWhy) {
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  struct Case {
    const char* operation;
    std::string path;
    int error;
    std::string text;
  };
  const Case cases[] = {
      {"create", "/srv/bbs/DOORS/NEWS/KORVEL.DAT", EACCES,
       "Cannot create /srv/bbs/DOORS/NEWS/KORVEL.DAT: Permission denied (running as " + std::string(me->pw_name) + ")"},
      {"open {} for appending", "/srv/bbs/RG/LOGS/KORVEL.LOG", EPERM,
       "Cannot open /srv/bbs/RG/LOGS/KORVEL.LOG for appending: Operation not permitted (running as " +
           std::string(me->pw_name) + ")"},
      {"create", "/mnt/ro/KORVEL.DAT", EROFS, "Cannot create /mnt/ro/KORVEL.DAT: Read-only file system"},
      {"write", "KORVEL.DAT", ENOSPC, "Cannot write " + Here() + "/KORVEL.DAT: No space left on device"},
      {"read", "./news/KORVEL.IDX", EIO, "Cannot read " + Here() + "/news/KORVEL.IDX: Input/output error"},
      {"open {} for reading", "/srv/KORVEL.CFG", EMFILE,
       "Cannot open /srv/KORVEL.CFG for reading: Too many open files" +
           (files.rlim_cur == RLIM_INFINITY ? std::string()
                                            : " (at most " + std::to_string(files.rlim_cur) + ": ulimit -n)")},
      {"open {} for reading", "", ENOENT, "Cannot open a file without a name for reading: No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureText(c.operation, c.path, c.error), c.text);
  EXPECT_EQ(FailureText("read 16 bytes at byte 4 of", "/x/SHORT.DAT", std::string_view("the file ends at byte 10")),
            "Cannot read 16 bytes at byte 4 of /x/SHORT.DAT: the file ends at byte 10");
}

}  // namespace
}  // namespace korvel::platform
