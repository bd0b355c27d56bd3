// Node numbers held by lock files: the lowest free one is taken, a number
// another holder gives up is free again, and a lock file that cannot be
// used is named with its reason instead of being passed over.
#include "platform/os/node_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

class NodeLockTest : public ::testing::Test {
 protected:
  // Another door's hold on node n: its own open file and flock.
  int Hold(int node) {
    const int fd = ::open(NodeLockPath(dir_, node).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  testing::ScratchDir scratch_{"node"};
  const std::string dir_ = scratch_.Path() + "/";
};

TEST_F(NodeLockTest, TheLowestNumberNoOtherHolderHasIsTakenAndHeld) {
  const int one = Hold(1), three = Hold(3);
  EXPECT_EQ(ClaimFreeNode(dir_, 1, 255).Node, 2);
  // Held by the first claim: a second one passes over it too.
  EXPECT_EQ(ClaimFreeNode(dir_, 1, 255).Node, 4);
  ::close(one);  // that door ended
  EXPECT_EQ(ClaimFreeNode(dir_, 1, 255).Node, 1);
  EXPECT_FALSE(fs::exists(NodeLockPath(dir_, 5))) << "not made before it is needed";
  ::close(three);
}

TEST_F(NodeLockTest, EveryNumberHeldGivesNone) {
  const int one = Hold(1), two = Hold(2);
  const NodeClaim claim = ClaimFreeNode(dir_, 1, 2);
  EXPECT_EQ(claim.Node, 0);
  EXPECT_EQ(claim.Errno, 0);
  ::close(one);
  ::close(two);
}

TEST_F(NodeLockTest, ALockFileThatCannotBeUsedIsNamed) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    int error;
  } const cases[] = {
      {"a directory that is not there", [](const std::string&) {}, ENOENT},
      {"a fifo, which is not waited on", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       EINVAL},
      {"a symbolic link", [](const std::string& path) { fs::create_symlink("/dev/null", path); }, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = dir_ + c.what + "/";
    if (c.error != ENOENT) fs::create_directories(dir);
    c.make(NodeLockPath(dir, 1));
    const NodeClaim claim = ClaimFreeNode(dir, 1, 255);
    EXPECT_EQ(claim.Node, 0);
    EXPECT_EQ(claim.Errno, c.error);
    EXPECT_EQ(claim.Path, NodeLockPath(dir, 1));
  }
}

}  // namespace
}  // namespace korvel::platform
