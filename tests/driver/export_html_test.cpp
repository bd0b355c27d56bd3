// EXPORT /W, the news as a web page, run as the real program: the page read
// back as a browser shows it (text and colour classes), and shown by a real
// headless Chromium.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "present/html_page.h"
#include "support/door_process.h"
#include "support/headless_chromium.h"
#include "support/html_reader.h"

namespace korvel {
namespace {

using testing::HtmlText;
using testing::ExportLines;
using testing::RunResult;
using testing::TempBbs;

constexpr int kAnsi = testing::kAnsiUser, kAvatar = testing::kAvatarUser, kTty = testing::kTtyUser;

// The row that holds `text`, or -1.
int RowWith(const HtmlText& page, const std::string& text) {
  for (size_t r = 0; r < page.Rows.size(); ++r)
    if (page.Rows[r].Text.find(text) != std::string::npos) return static_cast<int>(r);
  return -1;
}

// What a page must never hold: anything that runs or loads from elsewhere,
// and colours written into the elements instead of classes.
void ExpectSelfContained(const std::string& html) {
  for (const char* forbidden : {"<script", "<link", "<img", "<iframe", "style=", "src=", "href=", "url(",
                                "@import", "http:", "https:"})
    EXPECT_EQ(html.find(forbidden), std::string::npos) << forbidden;
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
}

class HtmlExport : public testing::ExportFixture {
 protected:
  void SetUp() override {
    ExportFixture::SetUp();
    // The item of the byte-exact ANSI tests: new to the callers.
    RunResult post = bbs_.Post("Line |12one\r\n", {"/T\"Hi\"", "/F\"Ann\""});
    ASSERT_EQ(post.ExitCode, 0) << post.Out << post.Err;
  }
  HtmlText Page(const std::string& name) {
    const std::string html = bbs_.ReadProgramFile(name);
    HtmlText page = testing::ReadHtmlPage(html);
    EXPECT_EQ(page.Error, "") << html.substr(0, 2000);
    ExpectSelfContained(html);
    return page;
  }
};

TEST_F(HtmlExport, ShowsTheAnsiExportsTextInItsColours) {
  RunResult r = RunExport(std::to_string(kAnsi), "OUT", {"/W"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Outputting to text file \"OUT\"... "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Exported: 1"), std::string::npos) << r.Out;
  EXPECT_NE(bbs_.Log().find("Exported to text file \"OUT\"."), std::string::npos);
  EXPECT_NE(bbs_.Log().find("Exported: 1"), std::string::npos);
  HtmlText page = Page("OUT");
  EXPECT_EQ(page.Title, "News");

  // The text is the TTY export's, line for line.
  r = RunExport(std::to_string(kTty), "TTY", {});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  ASSERT_EQ(RowTexts(page), ExportLines(bbs_.ReadProgramFile("TTY")));

  // Each piece in the colour its pipe codes give it.
  ASSERT_EQ(page.Rows.size(), 10u);
  const std::string bar = std::string(38, ' ') + "Hi" + std::string(39, ' ');
  struct Piece {
    size_t row;
    std::string text, classes;
  } const pieces[] = {
      {1, bar, "f14 b1"},                                   // |14|17 title bar
      {2, "╔══╗╔═╗╔═════╗╔═╗ ╔═╗╔═════╗", "f11"},           // |11 art
      {2, std::string("─") + "─", "f1"},                     // |01 rule
      {3, "░", "f2"},                                       // |02
      {3, "▒", "f12"},                                      // |12
      {3, "Dated:", "f9"},                                  // |09
      {3, "November 6th, 1993  10:00", "f14"},              // |14
      {3, "(New)", "f12"},                                  // |12
      {4, "▌", "f14"},                                      // |14
      {4, "From:", "f9"},                                   // |09
      {4, "Ann", "f11"},                                    // |11
      {7, "Line", "f3"},                                    // |03 before the text
      {7, "one", "f12"},                                    // |12 in it
      {9, "--- via KORVEL v3.01", "f1"},                    // attribute 1
  };
  for (const Piece& p : pieces) EXPECT_EQ(page.ClassesOf(p.row, p.text), p.classes) << p.text;
  EXPECT_EQ(page.Rows[0].Text, "");
  EXPECT_EQ(page.Rows[8].Text, "");
}

TEST_F(HtmlExport, IsTheSamePageForEveryTerminal) {
  // The page shows the ANSI form whatever terminal the user has; /X names
  // it .HTM, the name before it as given.
  RunResult r = RunExport(std::to_string(kAnsi), "ansi", {"/W", "/X"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Outputting to text file \"ansi.HTM\"... "), std::string::npos) << r.Out;
  r = RunExport(std::to_string(kAvatar), "AVATAR", {"/X", "/W"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  const std::string ansi = bbs_.ReadProgramFile("ansi.HTM");
  ASSERT_FALSE(ansi.empty());
  EXPECT_EQ(bbs_.ReadProgramFile("AVATAR.HTM"), ansi);
  // Without /W nothing changed: /X still names the emulation's file.
  r = RunExport(std::to_string(kAvatar), "PLAIN", {"/X"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_NE(bbs_.ReadProgramFile("PLAIN.AVT").find("\x16\x01"), std::string::npos);
}

TEST_F(HtmlExport, MarkupInItemsAndTitleShowsAsText) {
  bbs_.SetEnv("KORVEL_BBS_NAME", "Harbor <Lights> & \"Co\"");
  const std::string text = "<script>alert('x')</script> &amp; \"quoted\" <b>bold?</b>";
  ASSERT_EQ(bbs_.Post(text + "\r\n", {"/T\"Tags <i>&amp;\""}).ExitCode, 0);
  RunResult r = RunExport(std::to_string(kAnsi), "OUT", {"/W"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  const std::string html = bbs_.ReadProgramFile("OUT");
  HtmlText page = Page("OUT");
  EXPECT_EQ(page.Title, "Harbor <Lights> & \"Co\"");
  EXPECT_NE(html.find("<title>Harbor &lt;Lights&gt; &amp; &quot;Co&quot;</title>"), std::string::npos);
  EXPECT_GE(RowWith(page, text), 0);
  EXPECT_GE(RowWith(page, "Tags <i>&amp;"), 0);
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp;amp;"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(HtmlExport, DisplayFilesKeepTheirCursorMovesInsideThePage) {
  // An ANSI display file that moves the cursor back, right past the edge,
  // up into the row before, saves and restores it, clears the screen and
  // goes home.
  bbs_.WriteTextFile("ART.ANS",
                     "\x1B[0mABCDEFGHIJ\x1B[5Dxy\x1B[1;31mR\x1B[0m\r\n"
                     "\x1B[200CE\r\n"
                     "12345\x1B[s\x1B[1A\x1B[2D!\x1B[u\r\n"
                     "\x1B[2JFresh\r\n"
                     "\x1B[Hhome\r\n");
  ASSERT_EQ(bbs_.Post("Before\r\n;DISPLAY C:\\RG\\TEXT\\ART.ANS\r\nAfter\r\n", {"/T\"Art\""}).ExitCode, 0);
  RunResult r = RunExport(std::to_string(kAnsi), "OUT", {"/W"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  HtmlText page = Page("OUT");
  const int at = RowWith(page, "ABCDE");
  ASSERT_GT(at, 0) << testing::Visible(bbs_.ReadProgramFile("OUT"));
  const std::vector<std::string> expected = {
      "ABCDExyRIJ",
      "   !" + std::string(75, ' ') + "E",  // the '!' came back up; 'E' stopped at column 80
      "12345",
      "homeh",  // the clear started a new screen below; home is its top left
      "",       // the empty line after a copied file
  };
  ASSERT_GE(page.Rows.size(), at + expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(page.Rows[at + k].Text, expected[k]) << k;
  EXPECT_EQ(page.ClassesOf(at, "R"), "f12");
  EXPECT_EQ(page.ClassesOf(at, "xy"), "");
  // Nothing before the clear is lost.
  EXPECT_GE(RowWith(page, "Before"), 0);
  EXPECT_LT(RowWith(page, "Before"), at);
  EXPECT_GT(RowWith(page, "After"), at);
}

TEST_F(HtmlExport, TextAroundADisplayFileIsThePageOfTheAnsiExport) {
  // The item's own text goes to the page without its ANSI bytes, a display
  // file as those bytes: a line longer than a row, a display file that
  // reaches up into it in the colour the text left, and text after the file
  // in the colour (and blink) the file left.
  bbs_.WriteTextFile("MID.ANS", "\x1B[s\x1B[2A\x1B[5CUP\x1B[u\r\n\x1B[1;32mgreen\x1B[5m\r\n");
  const std::string rule(70, '=');
  ASSERT_EQ(bbs_.Post("|12A line of " + rule + " |11long\r\n;DISPLAY C:\\RG\\TEXT\\MID.ANS\r\n"
                      "After the file\r\n|11Cyan after\r\n",
                      {"/T\"Mid\""})
                .ExitCode,
            0);
  RunResult r = RunExport(std::to_string(kAnsi), "OUT", {"/W"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  HtmlText page = Page("OUT");
  const int at = RowWith(page, "A linUPof ");
  ASSERT_GT(at, 0) << testing::Visible(bbs_.ReadProgramFile("OUT"));
  const std::vector<std::string> expected = {"A linUPof " + rule, " long", "", "green", "", "After the file",
                                             "Cyan after"};
  ASSERT_GE(page.Rows.size(), at + expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(page.Rows[at + k].Text, expected[k]) << k;
  EXPECT_EQ(page.ClassesOf(at, "A lin"), "f12");
  EXPECT_EQ(page.ClassesOf(at, "UP"), "f11");
  EXPECT_EQ(page.ClassesOf(at + 1, "long"), "f11");
  EXPECT_EQ(page.ClassesOf(at + 3, "green"), "f10");
  EXPECT_EQ(page.ClassesOf(at + 5, "After the file"), "f10 bl");
  EXPECT_EQ(page.ClassesOf(at + 6, "Cyan after"), "f11 bl");

  // Byte for byte the page the ANSI export's bytes make.
  r = RunExport(std::to_string(kAnsi), "ANSI", {});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  HtmlPage fromAnsi("News");
  fromAnsi.Feed(bbs_.ReadProgramFile("ANSI"));
  fromAnsi.Finish();
  EXPECT_EQ(bbs_.ReadProgramFile("OUT"), fromAnsi.Output());
}

TEST_F(HtmlExport, HeaderFileIsTheAnsiOne) {
  bbs_.WriteTextFile("KORVEL-H.ANS", "\x1B[1;35mANSI head\r\n");
  bbs_.WriteTextFile("KORVEL-H.AVT", "AVATAR head\r\n");
  RunResult r = RunExport(std::to_string(kAvatar), "OUT", {"/W", "/H"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  HtmlText page = Page("OUT");
  const int head = RowWith(page, "ANSI head");
  ASSERT_GE(head, 0);
  EXPECT_EQ(page.ClassesOf(static_cast<size_t>(head), "ANSI head"), "f13");
  EXPECT_LT(RowWith(page, "AVATAR head"), 0);
  EXPECT_LT(RowWith(page, "From:"), 0);  // no built-in header
}

TEST_F(HtmlExport, ExitCodesAsForTheOtherForms) {
  TempBbs later;
  later.Host.Users[kAnsi].LastOnDate = "11/07/93";
  later.PrimeStore();
  RunResult r = later.Run({"EXPORT", std::to_string(kAnsi), "EMPTY", "/W"});
  EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("* There are no unread news bulletins available."), std::string::npos);
  EXPECT_TRUE(std::ifstream(later.ProgramDir() + "EMPTY").good());
  EXPECT_EQ(later.ReadProgramFile("EMPTY"), "");

  ExpectNoSuchDirectory("OUT", {"/W"}, "OUT");

  // A damaged record: 254, and the page holds what came before it, ended.
  std::string index = bbs_.ReadProgramFile("KORVEL.IDX");
  ASSERT_EQ(index.size(), 400u);
  index[200 + 16] ^= 0x01;
  bbs_.WriteProgramFile("KORVEL.IDX", index);
  r = RunExport("-1", "CUT", {"/W"});
  EXPECT_EQ(r.ExitCode, 254) << r.Out << r.Err;
  // Which record of which file, in the plain line.
  const std::string damaged = "Item #1 of " + bbs_.ProgramDir() + "KORVEL.IDX is damaged: its seal does not match its bytes.";
  EXPECT_NE(r.Out.find("* " + damaged), std::string::npos) << r.Out;
  EXPECT_NE(bbs_.Log().find("  " + damaged + "\r\n"), std::string::npos) << bbs_.Log();
  HtmlText page = Page("CUT");
  EXPECT_GE(RowWith(page, "Quelnor NEWS Door Installation"), 0);
  EXPECT_LT(RowWith(page, "Line one"), 0);
}

TEST_F(HtmlExport, ChromiumShowsTheTtyExportsText) {
  // Centred (one of them the full 80 columns), boxed and justified lines,
  // the PC's glyphs, and markup.
  const std::string text =
      "Plain |12red|03, a \xFE square, \xB0\xB1\xB2\xDB blocks and \xC9\xCD\xBB box\r\n"
      "`[@|14A centred line\r\n"
      "`[@" + std::string(80, '=') + "\r\n"
      "`[#Boxed |12warning\r\n"
      ";JUSTIFY 40\r\n"
      "one two three four five\r\n"
      ";JUSTIFY 0\r\n"
      "<script>alert('x')</script> &amp; \"quoted\"\r\n"
      "\r\n"
      "   indented, with trailing blanks   \r\n";
  ASSERT_EQ(bbs_.Post(text, {"/T\"Web & <News>\""}).ExitCode, 0);
  ASSERT_EQ(RunExport("-1", "TTY", {}).ExitCode, 0);
  RunResult r = RunExport("-1", "PAGE", {"/W", "/X"});  // a browser takes a page by its name
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  const std::vector<std::string> tty = ExportLines(bbs_.ReadProgramFile("TTY"));
  HtmlText page = Page("PAGE.HTM");
  ASSERT_EQ(RowTexts(page), tty);

  // Kept beside the test output for a person to look at.
  const std::string html = bbs_.ReadProgramFile("PAGE.HTM");
  testing::WriteFileBytes("export_html_page.htm", html);
  testing::BrowserView view = testing::ShowInChromium(bbs_.ProgramDir() + "PAGE.HTM", bbs_.Root());
  if (!view.Available) GTEST_SKIP() << view.Error;
  ASSERT_EQ(view.Error, "") << "see " << bbs_.Root() << "/chromium.log";
  std::vector<std::string> shown;
  size_t from = 0;
  while (from <= view.Text.size()) {
    size_t end = view.Text.find('\n', from);
    if (end == std::string::npos) end = view.Text.size();
    shown.push_back(view.Text.substr(from, end - from));
    from = end + 1;
  }
  if (!shown.empty() && shown.back().empty()) shown.pop_back();
  EXPECT_EQ(shown, tty);
  ASSERT_GT(view.Png.size(), 8u);
  EXPECT_EQ(view.Png.substr(1, 3), "PNG");
  testing::WriteFileBytes("export_html_page.png", view.Png);
  std::cout << "screenshot: " << std::filesystem::absolute("export_html_page.png").string() << "\n";
}

}  // namespace
}  // namespace korvel
