// EXPORT run as the real program against a host built by the fixture
// builder and a store filled with `korvel POST`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/door_process.h"

namespace korvel {
namespace {

using testing::RunResult;
using testing::TempBbs;
using testing::WriteFileBytes;

// The callers of the standard host last called on 11/01/93; the
// installation item (posted 01/04/93, read once) is old to them.
constexpr int kAnsi = testing::kAnsiUser, kAvatar = testing::kAvatarUser, kTty = testing::kTtyUser;

// The built-in header's art, colour codes taken out (they differ per
// emulation and are spelt out in each expectation).
const std::string kRule(50, '\xC4');
const std::string kArt2 = "\xC9\xCD\xCD\xBB\xC9\xCD\xBB\xC9\xCD\xCD\xCD\xCD\xCD\xBB\xC9\xCD\xBB \xC9\xCD\xBB\xC9\xCD\xCD\xCD\xCD\xCD\xBB ";
const std::string kArt5 = "\xC8\xCD\xBC\xC8\xCD\xCD\xBC\xC8\xCD\xCD\xCD\xCD\xCD\xBC\xC8\xCD\xBC\xCD\xC8\xCD\xBC\xC8\xCD\xCD\xCD\xCD\xCD\xBC ";
// Line 3 and 4 in the pieces between their colour codes.
const std::string k3a = "\xBA  \xC8\xB9 \xBA\xBA", k3b = "\xB0", k3c = "\xCD\xCD\xCD\xCD\xB9\xBA \xBA\xCD\xBA \xBA\xBA",
                  k3d = "\xB1 ", k3e = "\xCD\xCD\xCD\xB9 ", k3f = " Dated: ";
const std::string k4a = "\xBA", k4b = "\xB0", k4c = "\xCC\xBB", k4d = "\xDC ",
                  k4e = "\xBA\xBA \xCD\xCD\xCD\xCD\xB9\xBA", k4f = "\xB0    ", k4g = "\xBA\xCC\xCD\xCD\xCD ",
                  k4h = "\xDD", k4i = "\xBA ", k4j = "  From: ";
// "Hi" centred in 79 columns: (79 - 2) div 2 = 38 blanks before, 39 after.
const std::string kBar = std::string(38, ' ') + "Hi" + std::string(39, ' ');

class ExportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs_.PrimeStore();
    // Posted 11/06/93 10:00, after the callers' last call: new to them.
    RunResult post = bbs_.Post("Line |12one\r\n", {"/T\"Hi\"", "/F\"Ann\""});
    ASSERT_EQ(post.ExitCode, 0) << post.Out << post.Err;
  }
  RunResult RunExport(int user, const std::string& extra = "") {
    std::vector<std::string> args{"EXPORT", std::to_string(user), "OUT"};
    if (!extra.empty()) args.push_back(extra);
    return bbs_.Run(args);
  }
  TempBbs bbs_;
};

TEST_F(ExportRun, AnsiBytes) {
  RunResult r = RunExport(kAnsi);
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  const std::string e = "\x1B[";
  // Colour halves start at 0/0; every code writes its foreground part and,
  // with a background of 0-7, the background part.
  std::string expected =
      "\r\n"                                                          // empty line before the header
      + e + "1;33;40m" + e + "1;33;44m" + kBar + e + "1;33;40m\r\n"   // |14|17 bar |16
      + e + "1;36;40m" + kArt2 + e + "0;34;40m" + kRule + "\r\n"     // |11 art |01 rule
      + e + "1;36;40m" + k3a + e + "0;32;40m" + k3b + e + "1;36;40m" + k3c + e + "1;31;40m" + k3d +
      e + "1;36;40m" + k3e + e + "1;34;40m" + k3f + e + "1;33;40m"   // |11 |02 |11 |12 |11 |09 |14
      + "November 6th, 1993  10:00" + e + "1;31;40m" + " (New)\r\n"  // date, time, |12, mark
      + e + "1;36;40m" + k4a + e + "0;35;40m" + k4b + e + "1;36;40m" + k4c + e + "1;34;40m" + k4d +
      e + "1;36;40m" + k4e + e + "1;35;40m" + k4f + e + "1;36;40m" + k4g + e + "1;33;40m" + k4h +
      e + "1;36;40m" + k4i + e + "1;34;40m" + k4j + e + "1;36;40m" + "Ann\r\n"  // ... |09 From |11
      + e + "1;36;40m" + kArt5 + e + "0;34;40m" + kRule + "\r\n"     // line 5
      + "\r\n"                                                        // empty line after it
      + e + "0;36;40m"                                                // |03 before the text
      + "Line " + e + "1;31;40m" + "one\r\n"                          // the one text line
      + "\r\n"                                                        // empty line after the item
      + e + "0;34;40m" + "--- via KORVEL v3.01\r\n";                 // attribute 1, signature
  EXPECT_EQ(bbs_.ReadProgramFile("OUT"), expected);
  EXPECT_NE(r.Out.find("Outputting to text file \"OUT\"... "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Exported: 1"), std::string::npos) << r.Out;
  EXPECT_NE(bbs_.Log().find("Exported to text file \"OUT\"."), std::string::npos);
}

TEST_F(ExportRun, AvatarBytes) {
  RunResult r = RunExport(kAvatar);
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  // 0x16 0x01 and the attribute byte: |14 = 0Eh, |17 on yellow = 1Eh, ...
  auto a = [](char attr) { return std::string("\x16\x01", 2) + attr; };
  std::string expected =
      "\r\n" + a(0x0E) + a(0x1E) + kBar + a(0x0E) + "\r\n" +
      a(0x0B) + kArt2 + a(0x01) + kRule + "\r\n" +
      a(0x0B) + k3a + a(0x02) + k3b + a(0x0B) + k3c + a(0x0C) + k3d + a(0x0B) + k3e + a(0x09) + k3f +
      a(0x0E) + "November 6th, 1993  10:00" + a(0x0C) + " (New)\r\n" +
      a(0x0B) + k4a + a(0x05) + k4b + a(0x0B) + k4c + a(0x09) + k4d + a(0x0B) + k4e + a(0x0D) + k4f +
      a(0x0B) + k4g + a(0x0E) + k4h + a(0x0B) + k4i + a(0x09) + k4j + a(0x0B) + "Ann\r\n" +
      a(0x0B) + kArt5 + a(0x01) + kRule + "\r\n" +
      "\r\n" + a(0x03) + "Line " + a(0x0C) + "one\r\n" + "\r\n" + a(0x01) + "--- via KORVEL v3.01\r\n";
  EXPECT_EQ(bbs_.ReadProgramFile("OUT"), expected);
}

TEST_F(ExportRun, TtyBytes) {
  RunResult r = RunExport(kTty);
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  // No colour codes at all: only the texts between them remain.
  std::string expected = "\r\n" + kBar + "\r\n" + kArt2 + kRule + "\r\n" + k3a + k3b + k3c + k3d + k3e +
                         k3f + "November 6th, 1993  10:00 (New)\r\n" + k4a + k4b + k4c + k4d + k4e +
                         k4f + k4g + k4h + k4i + k4j + "Ann\r\n" + kArt5 + kRule + "\r\n" + "\r\n" +
                         "Line one\r\n" + "\r\n" + "--- via KORVEL v3.01\r\n";
  EXPECT_EQ(bbs_.ReadProgramFile("OUT"), expected);
}

TEST_F(ExportRun, NonSpecificUsersAndNames) {
  // -1 with /X: news.ASC, the name as given with the extension upper case;
  // the last call 01/01/80 makes the installation item new as well.
  RunResult r = bbs_.Run({"EXPORT", "-1", "news", "/X"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  std::string text = bbs_.ReadProgramFile("news.ASC");
  EXPECT_NE(text.find("Quelnor NEWS Door Installation"), std::string::npos);
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  EXPECT_NE(r.Out.find("Exported: 2"), std::string::npos) << r.Out;

  r = bbs_.Run({"EXPORT", "-2", "NEWS", "/X"});
  ASSERT_EQ(r.ExitCode, 0);
  EXPECT_NE(bbs_.ReadProgramFile("NEWS.ANS").find("\x1B[1;33;44m"), std::string::npos);
}

TEST_F(ExportRun, StatisticsAndAccess) {
  // Posted 11/01/93 with 14 days: 9 left on 11/06/93. Level 60 is above
  // the TTY caller's 50.
  ASSERT_EQ(bbs_.Post("Two\r\n", {"/T\"Days\"", "/D:14"}, "1993-11-01 09:00:00").ExitCode, 0);
  ASSERT_EQ(bbs_.Post("Three\r\n", {"/T\"High\"", "/S:s60"}).ExitCode, 0);
  ASSERT_EQ(bbs_.Post("Four\r\n", {"/T\"Due\"", "/D:4"}, "1993-11-01 09:00:00").ExitCode, 0);
  RunResult r = RunExport(kTty, "/N");
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  std::string text = bbs_.ReadProgramFile("OUT");
  EXPECT_NE(text.find("-> Read Once, toggled for Manual deletion.\r\n\r\nLine one"), std::string::npos);
  EXPECT_NE(text.find("-> Read Once, to be deleted in 9 days.\r\n\r\nTwo"), std::string::npos);
  EXPECT_NE(text.find("-> Read Once, to be deleted in -1 days.\r\n\r\nFour"), std::string::npos);
  EXPECT_EQ(text.find("High"), std::string::npos);
  // A non-specific user has level 250 and user number 0: level 60 passes,
  // level 255 and a particular user do not.
  ASSERT_EQ(bbs_.Post("Five\r\n", {"/T\"Top\"", "/S:s255"}).ExitCode, 0);
  ASSERT_EQ(bbs_.Post("Six\r\n", {"/T\"Personal\"", "/S:u1"}).ExitCode, 0);
  r = bbs_.Run({"EXPORT", "-1", "ALL"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  std::string all = bbs_.ReadProgramFile("ALL");
  EXPECT_NE(all.find("Days"), std::string::npos);
  EXPECT_NE(all.find("High"), std::string::npos);
  EXPECT_EQ(all.find("Top"), std::string::npos);
  EXPECT_EQ(all.find("Personal"), std::string::npos);
}

// The console names whose access the export has and its level, for every
// form: a user record's, the non-specific user's 250 (which reads what
// members of level 250 may read), a drop file's caller's.
TEST_F(ExportRun, TheConsoleSaysForWhichLevelItExports) {
  ASSERT_EQ(bbs_.Post("Members\r\n", {"/T\"Members only\"", "/S:s100"}).ExitCode, 0);
  WriteFileBytes(bbs_.Root() + "/door32.sys", "0\r\n0\r\n0\r\nHost 1.0\r\n9\r\nDee Drop\r\nDee\r\n120\r\n"
                                                "30\r\n1\r\n4\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;
    bool membersOnly;  // the level-100 item is in the file
  } const cases[] = {
      {{"EXPORT", std::to_string(kTty), "OUT"}, "Exporting for security level 50: user record 3, Tom Plain.", false},
      {{"EXPORT", "-1", "OUT"}, "Exporting for security level 250: user -1, a reader without a user record.", true},
      {{"EXPORT", "-2", "OUT", "/W"}, "Exporting for security level 250: user -2, a reader without a user record.",
       true},
      {{"EXPORT", "-3", "OUT", "/R"}, "Exporting for security level 250: user -3, a reader without a user record.",
       true},
      {{"EXPORT", bbs_.Root() + "/door32.sys", "OUT"}, "Exporting for security level 120: Dee Drop, from the drop file.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const RunResult r = bbs_.Run(c.args);
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find(c.line + "\r\n"), std::string::npos) << r.Out;
    EXPECT_EQ(bbs_.ReadProgramFile("OUT").find("Members") != std::string::npos, c.membersOnly);
  }
}

TEST_F(ExportRun, ExitCodes) {
  // A caller whose last call came after every item: nothing to export.
  TempBbs later;
  later.Host.Users[kAnsi].LastOnDate = "11/07/93";
  later.PrimeStore();
  RunResult r = later.Run({"EXPORT", std::to_string(kAnsi), "EMPTY"});
  EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("* There are no unread news bulletins available."), std::string::npos);
  EXPECT_TRUE(std::ifstream(later.ProgramDir() + "EMPTY").good());
  EXPECT_EQ(later.ReadProgramFile("EMPTY"), "");

  // A damaged seal: 254, with what was written before it left in the file.
  std::string index = bbs_.ReadProgramFile("KORVEL.IDX");
  ASSERT_EQ(index.size(), 400u);
  index[200 + 16] ^= 0x01;  // a character of the second record's title
  bbs_.WriteProgramFile("KORVEL.IDX", index);
  r = RunExport(kAnsi);
  EXPECT_EQ(r.ExitCode, 254) << r.Out << r.Err;
}

// Where EXPORT writes and what it says about it: the name as given (its
// directories and a file already there found in any case), the extension of
// /X upper case, and a file that cannot be created reported with the path
// tried and the system's reason, ending the run with exit code 10.
struct NameCase {
  const char* label;
  std::string user;
  std::string given;                  // below the scratch root
  std::vector<std::string> options;
  std::vector<std::string> existing;  // files in Exports/ before the run
  std::string used;                   // below the scratch root
  std::string reason;                 // why it cannot be created; empty when it can
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ExportNames : public ExportRun, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ExportNames, WritesThePathGivenAndNamesIt) {
  const NameCase& c = GetParam();
  namespace fs = std::filesystem;
  const std::string root = bbs_.Root() + "/", dir = root + "Exports/";
  fs::create_directories(dir);
  for (const std::string& name : c.existing) std::ofstream(dir + name) << "stale bytes";
  std::vector<std::string> args{"EXPORT", c.user, root + c.given};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = bbs_.Run(args);
  const std::string used = root + c.used, log = bbs_.Log();
  EXPECT_NE(r.Out.find("Outputting to text file \"" + used + "\"... "), std::string::npos) << r.Out;

  if (c.reason.empty()) {
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_NE(log.find("Exported to text file \"" + used + "\"."), std::string::npos) << log;
    std::string text;
    std::getline(std::ifstream(used), text, '\0');
    EXPECT_NE(text.find("Line "), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("stale bytes"), std::string::npos) << "an existing file is replaced";
    // Nothing else was made beside it, in another case or otherwise.
    std::set<std::string> expected(c.existing.begin(), c.existing.end()), found;
    expected.insert(fs::path(used).filename().string());
    for (const auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename().string());
    EXPECT_EQ(found, expected);
  } else {
    EXPECT_EQ(r.ExitCode, 10) << r.Out << r.Err;
    const std::string why = "Cannot create " + used + ": " + c.reason;
    for (const std::string& text : {r.Out, log}) {
      EXPECT_NE(text.find("Unable to open export file."), std::string::npos) << text;
      EXPECT_NE(text.find(why), std::string::npos) << text;
    }
    EXPECT_EQ(log.find("Exported to text file"), std::string::npos) << log;
    EXPECT_EQ(r.Out.find("Exported:"), std::string::npos) << r.Out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExportNames,
    ::testing::Values(
        NameCase{"AsGivenWithTheExtensionUpperCase", "-2", "Exports/exp1", {"/X"}, {}, "Exports/exp1.ANS", ""},
        NameCase{"AnExistingFileInAnotherCaseIsUsed", "-2", "Exports/exp1", {"/X"}, {"EXP1.ANS"},
                 "Exports/EXP1.ANS", ""},
        NameCase{"DirectoriesAreFoundInAnyCase", "-1", "EXPORTS/Exp1", {"/X"}, {"other.ASC"},
                 "Exports/Exp1.ASC", ""},
        NameCase{"WithoutTheExtension", "-3", "Exports/news.txt", {}, {}, "Exports/news.txt", ""},
        NameCase{"TheWebPage", "-2", "Exports/exp1", {"/W", "/X"}, {"exp1.ANS"}, "Exports/exp1.HTM", ""},
        NameCase{"ADirectoryThatDoesNotExist", "-2", "nonexist/dir/news", {"/X"}, {}, "nonexist/dir/news.ANS",
                 "No such file or directory"},
        NameCase{"TheWebPageInADirectoryThatDoesNotExist", "-2", "nonexist\\dir\\news", {"/W", "/X"}, {},
                 "nonexist/dir/news.HTM", "No such file or directory"},
        NameCase{"ADirectory", "-2", "exports", {}, {}, "Exports", "Is a directory"}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace korvel
