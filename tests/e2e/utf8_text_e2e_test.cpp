// Text written on Linux in UTF-8 comes into the store in the PC character
// set: POST's file and the strings of its command line, and the BBS's name
// of the web page and the feed; a CP437 file, and any file with /B, is
// stored byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e_items.h"
#include "support/door_process.h"
#include "support/html_reader.h"

namespace korvel::testing {
namespace {

const std::string kUtf8Text = "Caf\u00e9 opens \u2014 10 \u20ac a cup\r\n\u201cFresh\u201d \u4e2d\r\n";
const std::string kStored = "Caf\x82 opens - 10 EUR a cup\r\n\"Fresh\" ?\r\n";

class Utf8TextE2E : public ::testing::Test {
 protected:
  void SetUp() override { bbs_.PrimeStore(); }

  // Posts the text; the stored text of the new item.
  std::string Posted(const std::string& text, const std::vector<std::string>& options) {
    const RunResult r = bbs_.Post(text, options);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    return ItemText(bbs_, IndexRecords(bbs_).back());
  }
  RunResult Export(const std::vector<std::string>& options) {
    std::vector<std::string> args{"EXPORT", "-2", "NEWS"};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = bbs_.Run(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    return r;
  }

  TempBbs bbs_;
};

TEST_F(Utf8TextE2E, AUtf8FileIsStoredInThePcCharacterSetAndShownAsWritten) {
  bbs_.SetEnv("KORVEL_BBS_NAME", "Caf\u00e9 \u2014 Harbour");
  EXPECT_EQ(Posted(kUtf8Text, {"/T\"Caf\u00e9 news\"", "/F\"Zo\u00eb\""}), kStored);
  const NewsIndexRecord item = IndexRecords(bbs_).back();
  EXPECT_EQ(item.Title(), "Caf\x82 news");
  EXPECT_EQ(item.Author(), "Zo\x89");
  EXPECT_NE(bbs_.Log().find("Converted \"ITEM1.TXT\" from UTF-8: 5 characters replaced.\r\n"), std::string::npos)
      << bbs_.Log();

  // The ANSI export carries the PC bytes, the web page and the feed show
  // them as UTF-8, the BBS's name in their titles the same way.
  Export({"/X"});
  EXPECT_NE(bbs_.ReadProgramFile("NEWS.ANS").find(kStored.substr(0, kStored.find('\r'))), std::string::npos);
  Export({"/W", "/X"});
  const HtmlText page = ReadHtmlPage(bbs_.ReadProgramFile("NEWS.HTM"));
  ASSERT_EQ(page.Error, "");
  EXPECT_EQ(page.Title, "Caf\u00e9 - Harbour");
  std::vector<std::string> rows;
  for (const PageRow& row : page.Rows) rows.push_back(row.Text);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Caf\u00e9 opens - 10 EUR a cup"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "\"Fresh\" ?"), rows.end());
  Export({"/R", "/X"});
  const std::string feed = bbs_.ReadProgramFile("NEWS.XML");
  EXPECT_NE(feed.find("<title>Caf\u00e9 - Harbour</title>"), std::string::npos) << feed.substr(0, 600);
  EXPECT_NE(feed.find("<id>tag:caf-harbour,"), std::string::npos) << feed.substr(0, 600);
}

// Every byte of the upper half, as an old CP437 file has them: not UTF-8,
// stored as it is, and so is a UTF-8 file with /B.
TEST_F(Utf8TextE2E, ACp437FileAndAnyFileWithBAreStoredByteForByte) {
  std::string pc;
  for (int b = 0x80; b <= 0xFF; ++b) pc.push_back(static_cast<char>(b));
  pc += "\r\n";
  EXPECT_EQ(Posted(pc, {"/T\"Old file\""}), pc);
  EXPECT_EQ(Posted(kUtf8Text, {"/B", "/T\"Caf\u00e9 as is\""}), kUtf8Text);
  EXPECT_EQ(IndexRecords(bbs_).back().Title(), "Caf\u00e9 as is");
  EXPECT_EQ(bbs_.Log().find("from UTF-8"), std::string::npos) << bbs_.Log();
  // A CP437 name of the BBS is shown as the PC shows it.
  bbs_.SetEnv("KORVEL_BBS_NAME", "Caf\x82");
  Export({"/W", "/X"});
  EXPECT_EQ(ReadHtmlPage(bbs_.ReadProgramFile("NEWS.HTM")).Title, "Caf\u00e9");
}

}  // namespace
}  // namespace korvel::testing
