// The converters as a SysOp runs them: real binaries in a scratch directory.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/news_record.h"
#include "convert/format220.h"
#include "support/counted_texts.h"
#include "support/door_process.h"
#include "support/scratch_dir.h"
#include "store/seal.h"

namespace fs = std::filesystem;

namespace {

using korvel::testing::RunResult;

std::string ReadFile(const fs::path& path) { return korvel::testing::ReadFileBytes(path); }
void WriteFile(const fs::path& path, const std::string& bytes) {
  korvel::testing::WriteFileBytes(path, bytes);
}

// The converters in the scratch directory, as a SysOp runs them by hand.
RunResult RunProgram(const fs::path& dir, const std::string& program, std::vector<std::string> args,
                     const std::string& input) {
  // The full path to the binary lets the child run with `dir` as its working directory, so bare
  // names such as NEWS resolve among the test's own files.
  std::string exe = korvel::testing::BinDir() + "/" + program;
  // A scratch place of its own for every run: two runs may go at once.
  const korvel::testing::ScratchDir scratch("convert-run");
  return korvel::testing::RunInDirectory(dir, scratch.Path(), exe, args, input);
}

class ConverterProcess : public ::testing::Test {
 protected:
  // Sorted because directory iteration has no set order, while the tests compare against fixed
  // lists. Such a comparison also catches stray temporary files.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Must stay declared before `dir_`: members are initialized in declaration order, and `dir_`
  // takes its path from this one.
  korvel::testing::ScratchDir scratch_{"convert"};
  const fs::path dir_ = scratch_.Path();
};

// Two blocks in the oldest layout: a flags line, a day number, the author, then text up to ^END^.
// Around them sit the awkward cases: junk outside the blocks, a marker inside a longer line, an
// empty flags line, words after the day number, and ";A" both at the start and in the middle of a
// line.
const std::string kOldFile =
    "junk before the first block\r\n"
    "xx^BEGIN^xx\r\n"
    "  \x01\x02\x0E\r\n"
    "2449298\r\n"
    "SysOp\r\n"
    "^BHello @F!\r\n"
    ";A\r\n"
    "^END^\r\n"
    "dropped between blocks\r\n"
    "^BEGIN^\r\n"
    "\r\n"
    "2451545 trailing words\r\n"
    "Second Author\r\n"
    ";H\r\n"
    "Press ;A\r\n"
    "^END^\r\n";

// The two programs answer a missing name with different exit codes, 5 and 1, so they cannot share
// one expectation.
TEST_F(ConverterProcess, MissingNameGivesSyntaxAndExitCodes) {
  RunResult two = RunProgram(dir_, "convfmt2", {}, "");
  EXPECT_EQ(two.ExitCode, 5);
  EXPECT_NE(two.Out.find(" + Syntax: convfmt2 <datafile_name>\r\n"), std::string::npos);
  RunResult three = RunProgram(dir_, "convfmt3", {}, "");
  EXPECT_EQ(three.ExitCode, 1);
  EXPECT_NE(three.Out.find("+ Syntax: convfmt3 <datafile_name>\r\n"), std::string::npos);
}

class EachConverter : public ConverterProcess, public ::testing::WithParamInterface<const char*> {};

// A bare Enter counts as No and still ends with exit code 0. The backup from before must survive
// too, which shows that nothing is replaced ahead of the answer.
TEST_P(EachConverter, EnterDeclinesAndTouchesNothing) {
  WriteFile(dir_ / "NEWS.DAT", kOldFile);
  WriteFile(dir_ / "NEWS.CNV", "old backup");
  RunResult r = RunProgram(dir_, GetParam(), {"NEWS"}, "\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.Out.find("No\r\n\r\n"), std::string::npos);
  EXPECT_NE(r.Out.find("Conversion aborted.\r\n"), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::string>{"NEWS.CNV", "NEWS.DAT"}));
  EXPECT_EQ(ReadFile(dir_ / "NEWS.DAT"), kOldFile);
  EXPECT_EQ(ReadFile(dir_ / "NEWS.CNV"), "old backup");
}

INSTANTIATE_TEST_SUITE_P(Programs, EachConverter, ::testing::Values("convfmt2", "convfmt3"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// The output of convfmt2 is the input of convfmt3, so the exit codes are asserted: later checks
// mean nothing after a failed run. The two calls also cover a name with and without its extension,
// and a small and a capital Y.
TEST_F(ConverterProcess, OldFormatThroughBothConverters) {
  WriteFile(dir_ / "NEWS.DAT", kOldFile);
  RunResult two = RunProgram(dir_, "convfmt2", {"NEWS.DAT"}, "y");
  ASSERT_EQ(two.ExitCode, 0) << two.Out << two.Err;
  EXPECT_NE(two.Out.find(" Conversion complete.\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "NEWS.CNV"), kOldFile);
  const std::string v220 = ReadFile(dir_ / "NEWS.DAT");
  // The leading blanks of the flags go; the seal covers the fields joined by blanks.
  EXPECT_EQ(v220.substr(0, v220.find("^BHello")),
            "^BEGIN^\r\n2449298 0 \x01\x02\x0E\r\ns0\r\nSysOp\r\n" +
                korvel::convert::SealLine220("2449298 0 \x01\x02\x0E s0 SysOp") + "\r\n");
  // Empty flags leave the blank after the 0 at the end of the line, and the words behind the day
  // number are gone.
  EXPECT_NE(v220.find("^BEGIN^\r\n2451545 0 \r\ns0\r\nSecond Author\r\n"), std::string::npos);
  EXPECT_EQ(v220.find("dropped between blocks"), std::string::npos);

  RunResult three = RunProgram(dir_, "convfmt3", {"NEWS"}, "Y");
  ASSERT_EQ(three.ExitCode, 0) << three.Out << three.Err;
  EXPECT_NE(three.Out.find("Conversion completed.\r\n"), std::string::npos);
  // Each converter keeps its input under an extension of its own, so NEWS.CNV from the first step
  // is still there beside NEWS.220.
  EXPECT_EQ(ReadFile(dir_ / "NEWS.220"), v220);
  EXPECT_EQ(Names(), (std::vector<std::string>{"NEWS.220", "NEWS.CNV", "NEWS.DAT", "NEWS.IDX"}));

  const std::string index = ReadFile(dir_ / "NEWS.IDX");
  const std::string data = ReadFile(dir_ / "NEWS.DAT");
  ASSERT_EQ(index.size(), 2 * korvel::NewsIndexRecord::kSize);
  // Codes inside the text are translated, but ";A" becomes ";VERIFY" only at the start of a line;
  // in "Press ;A" it stays as typed.
  const std::string texts[] = {"|02Hello %FIRST%!\r\n;VERIFY\r\n", ";VERIFY HANGUP\r\nPress ;A\r\n"};
  // The texts lie end to end in index order. The first is 28 bytes long, so the second starts at
  // 28, and with its 26 bytes the data file must be 54 bytes long.
  int32_t expectedOffset = 0;
  for (int i = 0; i < 2; ++i) {
    korvel::NewsIndexRecord r;
    std::copy_n(index.data() + i * 200, 200, r.bytes.begin());
    EXPECT_TRUE(korvel::CheckSeal(r)) << i;
    EXPECT_EQ(korvel::testing::BytesBehindTexts(r), "") << i;
    EXPECT_EQ(r.TextOffset(), expectedOffset) << i;
    EXPECT_EQ(r.TextLength(), static_cast<int32_t>(texts[i].size())) << i;
    EXPECT_EQ(data.substr(static_cast<size_t>(r.TextOffset()), texts[i].size()), texts[i]);
    EXPECT_EQ(r.Title(), "");
    EXPECT_EQ(r.ReadAcs(), "s0");
    EXPECT_FALSE(r.Deleted());
    expectedOffset += r.TextLength();
  }
  korvel::NewsIndexRecord first;
  std::copy_n(index.data(), 200, first.bytes.begin());
  // Day number 2449298 is November 6th, 1993. The old layout carries no time of day, so midnight
  // is expected.
  EXPECT_EQ(first.PostDate(), "11/06/93");
  EXPECT_EQ(first.PostTime(), "00:00");
  EXPECT_TRUE(first.Abortable());
  EXPECT_TRUE(first.ReadOnce());
  EXPECT_EQ(first.DeletionDays(), 14);
  EXPECT_EQ(first.Author(), "SysOp");
  EXPECT_EQ(data.size(), static_cast<size_t>(expectedOffset));
}

// In each case the exit code is the runtime error number: 2 for a missing file, 5 when the backup
// name is already taken, 106 for a day that is not a number. The backup of an earlier run and the
// unreadable input must both keep their bytes.
TEST_F(ConverterProcess, FailuresEndThroughARuntimeErrorReport) {
  RunResult missing = RunProgram(dir_, "convfmt3", {"NEWS"}, "Y");
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_NE(missing.Err.find("Runtime error 2 at "), std::string::npos) << missing.Err;
  EXPECT_EQ(missing.Out.find("Conversion completed."), std::string::npos);

  WriteFile(dir_ / "NEWS.DAT", "^BEGIN^\r\n");
  WriteFile(dir_ / "NEWS.220", "earlier run");
  RunResult again = RunProgram(dir_, "convfmt3", {"NEWS"}, "Y");
  EXPECT_EQ(again.ExitCode, 5);
  EXPECT_NE(again.Err.find("Runtime error 5 at "), std::string::npos) << again.Err;
  EXPECT_EQ(ReadFile(dir_ / "NEWS.220"), "earlier run");

  RunResult twoMissing = RunProgram(dir_, "convfmt2", {"OTHER"}, "Y");
  EXPECT_EQ(twoMissing.ExitCode, 2);
  WriteFile(dir_ / "BAD.DAT", "^BEGIN^\r\n\r\nnot a number\r\nSysOp\r\n^END^\r\n");
  RunResult badDay = RunProgram(dir_, "convfmt2", {"BAD"}, "Y");
  EXPECT_EQ(badDay.ExitCode, 106);
  EXPECT_EQ(ReadFile(dir_ / "BAD.DAT"), "^BEGIN^\r\n\r\nnot a number\r\nSysOp\r\n^END^\r\n");
}

// The last line has neither an end marker nor a line end; it is still kept, and gains the CR LF
// that the other lines have.
TEST_F(ConverterProcess, BlockWithoutEndRunsToTheEndOfTheFile) {
  WriteFile(dir_ / "NEWS.DAT",
            "^BEGIN^\r\n2449298 0 \r\ns0\r\nSysOp\r\nseal\r\nfirst\r\nsecond");
  RunResult r = RunProgram(dir_, "convfmt3", {"NEWS"}, "Y");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(ReadFile(dir_ / "NEWS.DAT"), "first\r\nsecond\r\n");
  EXPECT_EQ(fs::file_size(dir_ / "NEWS.IDX"), 200u);
}

// The authors are capitals and the texts small letters, so a small letter of the other file can
// only come from mixed output or a header line that leaked into the data.
TEST_F(ConverterProcess, TwoConversionsInOneDirectoryDoNotMix) {
  std::string a, b;
  for (int i = 0; i < 300; ++i) {
    a += "^BEGIN^\r\n2449298 0 \r\ns0\r\nA\r\nseal\r\n" + std::string(200, 'a') + "\r\n^END^\r\n";
    b += "^BEGIN^\r\n2449298 0 \r\ns0\r\nB\r\nseal\r\n" + std::string(200, 'b') + "\r\n^END^\r\n";
  }
  WriteFile(dir_ / "AAA.DAT", a);
  WriteFile(dir_ / "BBB.DAT", b);
  pid_t other = fork();
  if (other == 0) {
    RunResult r = RunProgram(dir_, "convfmt3", {"BBB"}, "Y");
    // `_exit` keeps the child from running the exit handlers and flushing the buffers it copied
    // from the test process; the converter's result travels back as its exit status.
    _exit(r.ExitCode);
  }
  RunResult first = RunProgram(dir_, "convfmt3", {"AAA"}, "Y");
  int status = 0;
  // Waiting comes before the assertions, so the child is reaped even when the first run failed,
  // and both files are finished before they are read.
  waitpid(other, &status, 0);
  ASSERT_EQ(first.ExitCode, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(dir_ / "AAA.DAT").find('b'), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "BBB.DAT").find('a'), std::string::npos);
  // Each text is 200 letters plus CR LF, 202 bytes; 300 of them make 60600. The size catches lost
  // or doubled blocks, which the letter search would miss.
  EXPECT_EQ(fs::file_size(dir_ / "AAA.DAT"), 300u * 202u);
  EXPECT_EQ(fs::file_size(dir_ / "BBB.DAT"), 300u * 202u);
}

}  // namespace
