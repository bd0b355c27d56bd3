// The swap file of a program's run: where it may be made and where not.
#include "host/memory_swap.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

class MemorySwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    swap_.Release();
    fs::current_path(saved_);
    fs::permissions(dir_, fs::perms::owner_all);
  }
  testing::ScratchDir scratch_{"swap"};
  const std::string dir_ = scratch_.Path();
  fs::path saved_;
  SwapFile swap_;
};

TEST_F(MemorySwapTest, TheFileHoldsTheHeapForTheRunOnly) {
  ASSERT_TRUE(swap_.Prepare("NEWS_3.SWP"));
  struct stat st{};
  ASSERT_EQ(lstat("NEWS_3.SWP", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), swap_.Bytes());
  EXPECT_GT(swap_.Bytes(), 0u);
  EXPECT_FALSE(swap_.Prepare("NEWS_3.SWP")) << "one swap file at a time";
  swap_.Release();
  EXPECT_FALSE(fs::exists("NEWS_3.SWP"));
}

// A file left by a door that was killed is made anew; a link in its place
// is never followed, and nothing is made.
TEST_F(MemorySwapTest, ALeftoverIsReplacedALinkIsNot) {
  std::ofstream("NEWS_1.SWP") << "left by a killed door";
  EXPECT_TRUE(swap_.Prepare("NEWS_1.SWP"));
  swap_.Release();
  std::ofstream("target") << "keep";
  ASSERT_EQ(symlink("target", "NEWS_2.SWP"), 0);
  EXPECT_FALSE(swap_.Prepare("NEWS_2.SWP"));
  EXPECT_EQ(fs::file_size("target"), 4u);
  EXPECT_TRUE(fs::is_symlink("NEWS_2.SWP"));
}

// Where anybody may write, a name that can be guessed is not made.
TEST_F(MemorySwapTest, NotInADirectoryAnybodyMayWriteTo) {
  fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
  EXPECT_FALSE(swap_.Prepare("NEWS_1.SWP"));
  EXPECT_FALSE(fs::exists("NEWS_1.SWP"));
}

}  // namespace
}  // namespace korvel
