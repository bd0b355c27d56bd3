#include "platform/os/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_dir.h"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ + "/rg/data");
    fs::create_directories(root_ + "/Rg2/Text");
    Touch("rg/data/users.dat");
    Touch("rg/data/Scheme.Dat");
    Touch("Rg2/Text/A.TXT");
    Touch("Rg2/Text/a.txt");
    Touch("Rg2/Text/a.Txt");
    setenv("KORVEL_DRIVE_C", root_.c_str(), 1);
    unsetenv("KORVEL_DRIVE_Q");
  }
  void TearDown() override {
    unsetenv("KORVEL_DRIVE_C");
  }
  void Touch(const std::string& rel) { std::ofstream(root_ + "/" + rel) << "x"; }
  testing::ScratchDir scratch_{"path"};
  const std::string root_ = scratch_.Path();
};

TEST_F(DosPathTest, DriveAndComponentsAreFoundIgnoringCase) {
  struct Case {
    const char* dos;
    const char* host;  // below the drive directory
  } cases[] = {
      {"C:\\RG\\DATA\\USERS.DAT", "/rg/data/users.dat"},
      {"c:\\rg\\Data\\users.DAT", "/rg/data/users.dat"},
      {"C:/RG/DATA/SCHEME.DAT", "/rg/data/Scheme.Dat"},
      {"C:\\RG/data\\\\SCHEME.dat", "/rg/data/Scheme.Dat"},
      {"C:\\RG2\\TEXT\\", "/Rg2/Text/"},
      // components that do not exist keep the spelling given
      {"C:\\RG\\DATA\\NEW.TMP", "/rg/data/NEW.TMP"},
      {"C:\\RG\\NOPE\\USERS.DAT", "/rg/NOPE/USERS.DAT"},
      // an exact match wins; among folded matches the smallest name
      {"C:\\RG2\\TEXT\\a.txt", "/Rg2/Text/a.txt"},
      {"C:\\RG2\\TEXT\\a.Txt", "/Rg2/Text/a.Txt"},
      {"C:\\RG2\\TEXT\\A.txt", "/Rg2/Text/A.TXT"},
      {"C:RG\\DATA\\USERS.DAT", "/rg/data/users.dat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPath(c.dos), root_ + c.host) << c.dos;
  }
}

TEST_F(DosPathTest, DriveWithoutVariableIsTheRootAndPlainPathsStayAsGiven) {
  EXPECT_EQ(HostPath("Q:\\TMP"), "/tmp");
  EXPECT_EQ(HostPath(root_ + "\\RG\\DATA\\USERS.DAT"), root_ + "/rg/data/users.dat");

  std::string cwd = fs::current_path();
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(HostPath("RG\\DATA\\USERS.DAT"), "rg/data/users.dat");
  EXPECT_EQ(HostPath("KORVEL.IDX"), "KORVEL.IDX");
  EXPECT_EQ(HostPath("..\\" + fs::path(root_).filename().string() + "\\RG"),
            "../" + fs::path(root_).filename().string() + "/rg");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(PathDirectoriesTest, SplitsLinuxAndDosLists) {
  struct Case {
    const char* value;
    std::vector<std::string> dirs;
  } cases[] = {
      {"/usr/local/bin:/usr/bin::/bin", {"/usr/local/bin", "/usr/bin", "/bin"}},
      {"C:\\DOS;C:\\TOOLS;", {"C:\\DOS", "C:\\TOOLS"}},
      {"C:\\TOOLS", {"C:\\TOOLS"}},
      {"/opt/a;b:/c", {"/opt/a", "b:/c"}},
      {"", {}},
  };
  const char* saved = getenv("PATH");
  std::string keep = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    setenv("PATH", c.value, 1);
    EXPECT_EQ(PathDirectories(), c.dirs) << c.value;
  }
  setenv("PATH", keep.c_str(), 1);
}

TEST(DirectoryPartTest, UpToTheLastSeparator) {
  EXPECT_EQ(DirectoryPart("C:\\BBS\\GSZ.EXE"), "C:\\BBS\\");
  EXPECT_EQ(DirectoryPart("/usr/bin/sz"), "/usr/bin/");
  EXPECT_EQ(DirectoryPart("TOOLS\\BIN/GSZ.EXE"), "TOOLS\\BIN/");
  EXPECT_EQ(DirectoryPart("GSZ.EXE"), "");
  EXPECT_EQ(DirectoryPart("C:GSZ.EXE"), "");
}

}  // namespace
}  // namespace korvel::platform
