// The web page of the export: ANSI bytes in, the page a browser shows out.
#include "present/html_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/html_reader.h"

namespace korvel {
namespace {

std::string PageOf(std::string_view ansi, size_t piece = 0) {
  HtmlPage page("T");
  if (piece == 0) piece = ansi.size();
  for (size_t at = 0; at < ansi.size(); at += piece) page.Feed(ansi.substr(at, piece));
  page.Finish();
  return std::string(page.Output());
}

std::vector<std::string> RowsOf(std::string_view ansi) {
  testing::HtmlText page = testing::ReadHtmlPage(PageOf(ansi));
  EXPECT_EQ(page.Error, "");
  std::vector<std::string> rows;
  for (const testing::PageRow& row : page.Rows) rows.push_back(row.Text);
  return rows;
}

TEST(HtmlPage, RowsAsATerminalShowsThem) {
  std::string thirty;
  for (int n = 1; n <= 30; ++n) thirty += "L" + std::to_string(n) + "\r\n";
  std::vector<std::string> thirtyRows;
  for (int n = 1; n <= 30; ++n) thirtyRows.push_back(n == 7 ? "top" : "L" + std::to_string(n));
  struct Case {
    const char* what;
    std::string ansi;
    std::vector<std::string> rows;
  } const cases[] = {
      {"a long line goes on in the next row", std::string(85, 'a') + "\r\n", {std::string(80, 'a'), "aaaaa"}},
      {"a full row and its line end are one row", std::string(80, 'a') + "\r\nb", {std::string(80, 'a'), "b"}},
      {"a cursor move after a full row leaves the cursor in the last column",
       std::string(80, 'a') + "\x1B[BZ\r\n",
       {std::string(80, 'a'), std::string(79, ' ') + "Z"}},
      {"backspace", "ab\bc\r\n", {"ac"}},
      {"cursor right leaves blanks", "x\x1B[10Cy\r\n", {"x" + std::string(10, ' ') + "y"}},
      {"cursor left stops at the first column", "abc\x1B[9DZ\r\n", {"Zbc"}},
      {"a code cut off by the line end shows nothing", "a\x1B[1;3\r\nb\r\n", {"a", "b"}},
      {"empty lines stay", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"home is the top of the last 25 rows", thirty + "\x1B[Htop", thirtyRows},
      {"a cleared screen starts below what was shown", "one\r\ntwo\x1B[2Jthree\r\n", {"one", "two", "three"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RowsOf(c.ansi), c.rows) << c.what;
}

TEST(HtmlPage, ColoursAreClasses) {
  testing::HtmlText page = testing::ReadHtmlPage(
      PageOf("plain \x1B[1;5;31mblink\x1B[0;44m \x1B[1;33mon blue\x1B[K\r\n\x1B[0m<&>\"'\r\n"));
  ASSERT_EQ(page.Error, "");
  ASSERT_EQ(page.Rows.size(), 2u);
  EXPECT_EQ(page.ClassesOf(0, "plain"), "");
  EXPECT_EQ(page.ClassesOf(0, "blink"), "f12 bl");
  EXPECT_EQ(page.ClassesOf(0, "on blue"), "f14 b1");
  // Clearing to the line's end in blue fills the row with blue blanks.
  EXPECT_EQ(page.Rows[0].Text.size(), 80u);
  EXPECT_EQ(page.Rows[0].Classes.back(), "f14 b1");
  EXPECT_EQ(page.Rows[1].Text, "<&>\"'");
}

TEST(HtmlPage, PiecesOfAnySizeMakeTheSamePage) {
  // The export hands its bytes over in blocks that may split a line, a
  // line end or a code.
  std::string ansi;
  for (int n = 0; n < 40; ++n)
    ansi += "\x1B[1;3" + std::to_string(n % 8) + "mline " + std::to_string(n) + "\x1B[0m \xC9\xCD\xBB\r\n";
  const std::string whole = PageOf(ansi);
  for (size_t piece : {1, 2, 3, 7, 64, 1000}) EXPECT_EQ(PageOf(ansi, piece), whole) << piece;
}

TEST(HtmlPage, NothingFedWritesNothing) {
  EXPECT_EQ(PageOf(""), "");
  // A last line without its line end is still shown.
  EXPECT_EQ(RowsOf("end"), std::vector<std::string>{"end"});
}

}  // namespace
}  // namespace korvel
