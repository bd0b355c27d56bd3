#include "platform/os/program_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_dir.h"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

class ProgramPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
  }
  // A file named korvel in a new directory, executable or not.
  std::string Program(const std::string& dir, bool executable) {
    fs::create_directories(root_ + "/" + dir);
    const std::string file = root_ + "/" + dir + "/korvel";
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return root_ + "/" + dir + "/";
  }
  testing::ScratchDir scratch_{"program"};
  const std::string root_ = scratch_.Path();
  std::string savedPath_;
};

TEST_F(ProgramPathTest, APathIsTakenAsGivenLinksNotResolved) {
  EXPECT_EQ(StartedFromDirectory("/srv/bbs/doors/news/korvel"), "/srv/bbs/doors/news/");
  EXPECT_EQ(StartedFromDirectory("./korvel"), "./");
  EXPECT_EQ(StartedFromDirectory("C:\\DOORS\\NEWS\\KORVEL.EXE"), "C:\\DOORS\\NEWS\\");
  const std::string real = Program("real", true);
  fs::create_directories(root_ + "/door");
  fs::create_symlink(real + "korvel", root_ + "/door/korvel");
  EXPECT_EQ(StartedFromDirectory(root_ + "/door/korvel"), root_ + "/door/");
}

TEST_F(ProgramPathTest, ABareNameIsFoundThroughPathAsAShellFindsIt) {
  const std::string plain = Program("plain", false);  // not executable: passed over
  const std::string first = Program("first", true);
  const std::string second = Program("second", true);
  setenv("PATH", (root_ + "/none:" + plain + ":" + first + ":" + second).c_str(), 1);
  EXPECT_EQ(StartedFromDirectory("korvel"), first);
  // An empty entry is the current directory.
  const std::string cwd = fs::current_path();
  ASSERT_EQ(chdir(second.c_str()), 0);
  setenv("PATH", (root_ + "/none::" + first).c_str(), 1);
  EXPECT_EQ(StartedFromDirectory("korvel"), "./");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(ProgramPathTest, ANameNotOnThePathIsTheRunningProgramsDirectory) {
  setenv("PATH", (root_ + "/none").c_str(), 1);
  const std::string self = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(StartedFromDirectory("korvel"), self);
}

}  // namespace
}  // namespace korvel::platform
