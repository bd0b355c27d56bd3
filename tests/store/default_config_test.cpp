/*
 * Builds small directory trees, runs WriteDefaultConfig in them and checks which transfer programs
 * and editor the KORVEL.CFG it writes names. Each table case empties the directories, puts its own
 * files in place, writes the defaults and reads the record back as raw bytes; the last test loads
 * it through LoadConfig instead. The outcome depends on the working directory and on environment
 * variables, which belong to the whole process, so the fixture saves them before a test changes
 * them and puts them back afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/news_files.h"
#include "store_fixture.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::StoreDir;

// Programs are looked for in the current directory and then along PATH; the
// test maps drive C: to a directory of its own and runs in another.
class DefaultConfigTest : public StoreDir {
 protected:
  void SetUp() override {
    StoreDir::SetUp();
    fs::create_directories(Path("c/TOOLS"));
    fs::create_directories(Path("c/BIN"));
    fs::create_directories(Path("cwd"));
    // Taken before the change of directory below, since TearDown has to go back to where the
    // process was.
    savedCwd_ = fs::current_path();
    fs::current_path(Path("cwd"));
    // Each variable is saved before the test's own value goes in; saved later, TearDown would
    // restore the test's value. A test that sets a further variable has to Save it too, or it
    // leaks into the tests that follow.
    Save("PATH");
    Save("KORVEL_DRIVE_C");
    Save("VISUAL");
    Save("EDITOR");
    ::setenv("KORVEL_DRIVE_C", Path("c").c_str(), 1);
    ::setenv("PATH", "C:\\BIN;C:\\TOOLS", 1);
    ::unsetenv("VISUAL");
    ::unsetenv("EDITOR");
  }
  void TearDown() override {
    // Leave the test's directory first, so that the process no longer stands in it when the base
    // class tears down.
    fs::current_path(savedCwd_);
    // A variable that was not set at the start is removed again, not left as an empty string.
    for (auto& [name, value] : savedEnv_) {
      if (value.has_value())
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    StoreDir::TearDown();
  }
  void Save(const char* name) {
    // The value is copied into a string because a later setenv may invalidate what getenv
    // returned. A null result becomes nullopt, which keeps "not set" apart from "set to nothing".
    const char* v = ::getenv(name);
    savedEnv_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  // Two bytes are enough for a program here: the cases look at which path lands in the record, and
  // nothing is run.
  void Touch(const std::string& path) { WriteFile(path, "MZ"); }
  // The record WriteDefaultConfig wrote.
  void Written(NewsConfig& cfg) {
    const std::string bytes = ReadFile("KORVEL.CFG");
    // The size check guards the copy into the fixed array below. A failed ASSERT leaves only this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop their test as well.
    ASSERT_EQ(bytes.size(), NewsConfig::kSize);
    std::copy(bytes.begin(), bytes.end(), cfg.bytes.begin());
  }

  fs::path savedCwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

// An empty protocol path stands for the current directory. The order of programs counts for more
// than the order of directories: with DSZ.EXE in C:\BIN and GSZ.EXE in C:\TOOLS, GSZ is taken
// although BIN comes first in PATH. GEDIT goes with drop file 2 and QUICKED with 0; with neither
// there, GEDIT in C:\BBS is written.
TEST_F(DefaultConfigTest, ProgramsFoundInTheCurrentDirectoryOrAlongPath) {
  const std::string gsz = "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F";
  const std::string dsz = "DSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F";
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string protocolPath, zmodem, fse;
    int dropFile;
  } cases[] = {
      {"nothing found", {}, "C:\\PROTOCOL\\", gsz, "C:\\BBS\\GEDIT.EXE %F", 2},
      {"GSZ in a PATH directory", {"c/TOOLS/GSZ.EXE"}, "C:\\TOOLS\\", gsz, "C:\\BBS\\GEDIT.EXE %F", 2},
      {"GSZ in the current directory", {"cwd/GSZ.EXE", "c/TOOLS/GSZ.EXE"}, "", gsz, "C:\\BBS\\GEDIT.EXE %F", 2},
      {"DSZ only", {"c/BIN/DSZ.EXE"}, "C:\\BIN\\", dsz, "C:\\BBS\\GEDIT.EXE %F", 2},
      {"GSZ wins over DSZ", {"c/BIN/DSZ.EXE", "c/TOOLS/GSZ.EXE"}, "C:\\TOOLS\\", gsz, "C:\\BBS\\GEDIT.EXE %F", 2},
      {"GEDIT along PATH", {"c/TOOLS/GEDIT.EXE"}, "C:\\PROTOCOL\\", gsz, "C:\\TOOLS\\GEDIT.EXE %F", 2},
      {"QUICKED only", {"c/BIN/QUICKED.EXE"}, "C:\\PROTOCOL\\", gsz, "C:\\BIN\\QUICKED.EXE %P %B %T 300", 0},
      {"GEDIT in the current directory", {"cwd/GEDIT.EXE", "c/BIN/QUICKED.EXE"}, "C:\\PROTOCOL\\", gsz,
       "GEDIT.EXE %F", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by the case before would be found again: cwd/GSZ.EXE from the third case would
    // hide the DSZ.EXE of the fourth.
    for (const char* dir : {"c/TOOLS", "c/BIN", "cwd"})
      for (const auto& entry : fs::directory_iterator(Path(dir))) fs::remove_all(entry.path());
    for (const std::string& f : c.files) Touch(f);
    WriteDefaultConfig(files_);
    NewsConfig cfg;
    ASSERT_NO_FATAL_FAILURE(Written(cfg));
    EXPECT_EQ(cfg.ProtocolPath(), c.protocolPath);
    EXPECT_EQ(cfg.ZmodemCommand(), c.zmodem);
    EXPECT_EQ(cfg.FseCommand(), c.fse);
    EXPECT_EQ(cfg.FseDropFile(), c.dropFile);
  }
}

// Where no DOS transfer program or editor is found, lrzsz (sz, sb and sx
// in one PATH directory) and the user's editor (the first there of $VISUAL,
// $EDITOR, the "editor" alternative, nano and vi) are taken.
TEST_F(DefaultConfigTest, LinuxProgramsWhereNoDosProgramIsFound) {
  fs::create_directories(Path("linux/bin"));
  fs::create_directories(Path("linux/usr"));
  // In "sz alone is no lrzsz" all three programs are on PATH, but sz is in another directory than
  // sb and sx, so the GSZ defaults stay. For a VISUAL of several words the first is replaced by
  // the path found and the rest is kept in front of %F.
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string visual, editor;
    std::string protocolPath, zmodem, fse;
    int dropFile;
  } cases[] = {
      {"lrzsz and nano", {"linux/bin/sz", "linux/bin/sb", "linux/bin/sx", "linux/usr/nano"}, "", "",
       Path("linux/bin/"), "sz -b %F", Path("linux/usr/nano") + " %F", 0},
      {"sz alone is no lrzsz", {"linux/bin/sz", "linux/usr/sb", "linux/usr/sx"}, "", "", "C:\\PROTOCOL\\",
       "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F", "C:\\BBS\\GEDIT.EXE %F", 2},
      {"GSZ wins over lrzsz", {"c/TOOLS/GSZ.EXE", "linux/bin/sz", "linux/bin/sb", "linux/bin/sx"}, "", "",
       Path("c/TOOLS/"), "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F", "C:\\BBS\\GEDIT.EXE %F", 2},
      {"VISUAL with its words", {"linux/usr/vim", "linux/usr/nano"}, "vim -u NONE", "nano", "C:\\PROTOCOL\\",
       "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F", Path("linux/usr/vim") + " -u NONE %F", 0},
      {"EDITOR as a full path", {"linux/usr/joe"}, "missing-editor", Path("linux/usr/joe"), "C:\\PROTOCOL\\",
       "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F", Path("linux/usr/joe") + " %F", 0},
      {"GEDIT wins over VISUAL", {"c/BIN/GEDIT.EXE", "linux/usr/vim"}, "vim", "", "C:\\PROTOCOL\\",
       "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F", Path("c/BIN/GEDIT.EXE") + " %F", 2},
      {"the editor alternative before nano", {"linux/bin/editor", "linux/usr/nano", "linux/usr/vi"}, "", "",
       "C:\\PROTOCOL\\", "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F", Path("linux/bin/editor") + " %F", 0},
      {"a VISUAL not there, then EDITOR", {"linux/bin/editor", "linux/usr/joe"}, "missing-editor", "joe",
       "C:\\PROTOCOL\\", "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F", Path("linux/usr/joe") + " %F", 0},
      {"vi when there is nothing else", {"linux/usr/vi"}, "", "", "C:\\PROTOCOL\\",
       "GSZ.EXE port %P estimate 0 %B ha slow sz -m -s %F", Path("linux/usr/vi") + " %F", 0},
  };
  ::setenv("PATH", (Path("linux/bin") + ":" + Path("linux/usr") + ":" + Path("c/TOOLS") + ":" + Path("c/BIN")).c_str(),
           1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* dir : {"c/TOOLS", "c/BIN", "linux/bin", "linux/usr"})
      for (const auto& entry : fs::directory_iterator(Path(dir))) fs::remove_all(entry.path());
    for (const std::string& f : c.files) Touch(f);
    // An empty string in the table means the variable is not set at all. This also drops what the
    // case before has set, without which the cases for the alternative editor and vi would not
    // reach them.
    auto set = [](const char* name, const std::string& value) {
      if (value.empty())
        ::unsetenv(name);
      else
        ::setenv(name, value.c_str(), 1);
    };
    set("VISUAL", c.visual);
    set("EDITOR", c.editor);
    WriteDefaultConfig(files_);
    NewsConfig cfg;
    ASSERT_NO_FATAL_FAILURE(Written(cfg));
    EXPECT_EQ(cfg.ProtocolPath(), c.protocolPath);
    EXPECT_EQ(cfg.ZmodemCommand(), c.zmodem);
    // The three lrzsz commands are chosen together, so Ymodem and Xmodem are checked wherever
    // Zmodem is sz. Their GSZ forms are checked in TheOtherDefaults.
    if (c.zmodem == "sz -b %F") {
      EXPECT_EQ(cfg.YmodemCommand(), "sb -b %F");
      EXPECT_EQ(cfg.XmodemCommand(), "sx -b %F");
    }
    EXPECT_EQ(cfg.FseCommand(), c.fse);
    EXPECT_EQ(cfg.FseDropFile(), c.dropFile);
  }
}

// No program is placed here and the directories on PATH are empty, so these are the values written
// when nothing is found.
TEST_F(DefaultConfigTest, TheOtherDefaults) {
  WriteDefaultConfig(files_);
  const LoadedConfig loaded = LoadConfig(files_);
  EXPECT_EQ(loaded.Fault, "") << "the defaults are a sound record";
  const NewsConfig& cfg = loaded.Record;
  EXPECT_EQ(cfg.YmodemCommand(), "GSZ.EXE port %P estimate 0 %B sb -k %F");
  EXPECT_EQ(cfg.XmodemCommand(), "GSZ.EXE port %P estimate 0 %B sx %F");
  EXPECT_EQ(cfg.OtherProtocol1Command(), "");
  EXPECT_EQ(cfg.OtherProtocol2Command(), "");
  EXPECT_EQ(cfg.OtherProtocol1Name(), "User defined protocol.");
  EXPECT_EQ(cfg.OtherProtocol2Name(), "User defined protocol.");
  EXPECT_TRUE(cfg.ClearScreenFlag());
  EXPECT_TRUE(cfg.UseCrPrompt());
  EXPECT_FALSE(cfg.DefaultRealName());
  EXPECT_EQ(cfg.MemorySwapping(), 0);
  EXPECT_FALSE(cfg.NewUserRead());
  EXPECT_FALSE(cfg.UpdateDownloadCount());
  // The last field is the byte at 600; the 423 bytes from 601 to the end of the 1024 must be zero.
  // ASSERT stops at the first bad one instead of reporting each.
  for (size_t i = 601; i < NewsConfig::kSize; ++i) ASSERT_EQ(cfg.bytes[i], 0) << i;
}

}  // namespace
}  // namespace korvel
