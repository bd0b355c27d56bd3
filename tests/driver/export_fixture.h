// What the tests of EXPORT's web page and feed share: a scratch BBS with
// its news files made, EXPORT run on it as the real program, the export
// file and the page read back as lines of text, and the failure every form
// reports alike.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/html_reader.h"
#include "support/vt_screen.h"

namespace korvel::testing {

// The lines of an export file (CR LF ends each), as UTF-8.
inline std::vector<std::string> ExportLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < bytes.size()) {
    size_t end = bytes.find("\r\n", from);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(Cp437ToUtf8(bytes.substr(from, end - from)));
    from = end + 2;
  }
  return lines;
}

// The text of each row of a page (or of a feed entry's block).
inline std::vector<std::string> RowTexts(const HtmlText& page) {
  std::vector<std::string> rows;
  for (const PageRow& row : page.Rows) rows.push_back(row.Text);
  return rows;
}

class ExportFixture : public ::testing::Test {
 protected:
  void SetUp() override { bbs_.PrimeStore(); }
  // EXPORT for `user` into the file `name`, with the options.
  RunResult RunExport(const std::string& user, const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> args{"EXPORT", user, name};
    args.insert(args.end(), options.begin(), options.end());
    return bbs_.Run(args);
  }
  // EXPORT into the file `name` of a directory that is not there: exit
  // code 10, and the path it tried (the file `made`) with the system's
  // reason, on the console and in the log.
  void ExpectNoSuchDirectory(const std::string& name, const std::vector<std::string>& options,
                             const std::string& made) {
    const RunResult r = RunExport("1", "NO\\SUCH\\DIR\\" + name, options);
    EXPECT_EQ(r.ExitCode, 10);
    EXPECT_NE(r.Out.find("Unable to open export file."), std::string::npos) << r.Out;
    const std::string why = "Cannot create " + bbs_.ProgramDir() + "NO/SUCH/DIR/" + made + ": No such file or directory.";
    EXPECT_NE(r.Out.find("* " + why), std::string::npos) << r.Out;
    EXPECT_NE(bbs_.Log().find("Unable to open export file."), std::string::npos);
    EXPECT_NE(bbs_.Log().find("  " + why + "\r\n"), std::string::npos) << bbs_.Log();
  }
  TempBbs bbs_;
};

}  // namespace korvel::testing
