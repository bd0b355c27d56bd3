// The web page of the export: ANSI bytes in, the page a browser shows out.
#include "present/html_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/html_reader.h"

namespace korvel {
namespace {

// Feeds the bytes in pieces of the given size, 0 meaning all at once. For empty input the step
// stays 0, but the loop ends at once because its condition is false from the start.
std::string PageOf(std::string_view ansi, size_t piece = 0) {
  HtmlPage page("T");
  if (piece == 0) piece = ansi.size();
  for (size_t at = 0; at < ansi.size(); at += piece) page.Feed(ansi.substr(at, piece));
  page.Finish();
  return std::string(page.Output());
}

// Reads the finished page back, so that cases compare the text a reader sees and not the markup. A
// page that can't be parsed is recorded as a failure, and the rows found so far are still
// returned.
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
  // Thirty line ends leave the cursor in row 31, so the last 25 rows are 7 to 31. Home is
  // therefore row 7, where "top" covers "L7".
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
      // Rows already made, written into again.
      {"a cursor move up writes over a row made before", "one\r\ntwo\r\n\x1B[2AX\x1B[1CY\r\n", {"XnY", "two"}},
      {"a line cleared back to the cursor", "abcdef\x1B[3D\x1B[K\r\nnext\r\n", {"abc", "next"}},
      {"a carriage return writes over the row", "abcdef\rXY\r\n", {"XYcdef"}},
  };
  // In the case that moves up, two line ends leave the cursor in row 3 and ESC[2A takes it to row
  // 1. X replaces the o, ESC[1C steps over the n without changing it and Y replaces the e, which
  // gives "XnY". In the case cleared back to the cursor, ESC[3D goes from behind the f to the d,
  // and ESC[K removes "def".
  for (const Case& c : cases) EXPECT_EQ(RowsOf(c.ansi), c.rows) << c.what;
}

TEST(HtmlPage, ColoursAreClasses) {
  // The classes use the PC colour numbers, not the ANSI ones: ANSI red (31) is 4 and bold adds 8,
  // hence f12; bold yellow (33) is 6 + 8, hence f14; and blue background (44) is b1. The default
  // colour has no class. The 0 in ESC[0;44m ends the blinking, so "on blue" carries no bl.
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
  // Size 1 splits each code and each CR LF pair, while 1000 is more than the 950 bytes of the text
  // and feeds it in one go.
  for (size_t piece : {1, 2, 3, 7, 64, 1000}) EXPECT_EQ(PageOf(ansi, piece), whole) << piece;
}

// What the export writes, as a page is given it: its own text (glyphs,
// colour codes, line ends) or bytes fed as they stand.
struct Piece {
  enum Kind { kGlyphs, kCode, kLineEnds, kBytes } kind;
  std::string bytes;
  // Stays 0 for the kinds that carry bytes, so FedPage can append the bytes and then the line ends
  // without looking at the kind.
  int count = 0;
};
Piece G(std::string text) { return {Piece::kGlyphs, std::move(text)}; }
Piece C(std::string code) { return {Piece::kCode, std::move(code)}; }
Piece E(int count = 1) { return {Piece::kLineEnds, "", count}; }
Piece B(std::string bytes) { return {Piece::kBytes, std::move(bytes)}; }

// The page of the pieces' ANSI bytes, fed whole.
std::string FedPage(const std::vector<Piece>& pieces) {
  std::string ansi;
  for (const Piece& piece : pieces) {
    ansi += piece.bytes;
    for (int n = 0; n < piece.count; ++n) ansi += "\r\n";
  }
  return PageOf(ansi);
}

// The page of the pieces given one by one, its HTML taken after each.
std::string GivenPage(const std::vector<Piece>& pieces) {
  HtmlPage page("T");
  std::vector<std::string> codes;  // a code's number is its place here
  std::string html;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::kGlyphs: page.Glyphs(piece.bytes); break;
      case Piece::kCode: {
        auto known = std::find(codes.begin(), codes.end(), piece.bytes);
        // The iterator is taken from insert because growing the vector may move its elements. The
        // first code gets number 0, and a code seen again keeps the number it had.
        if (known == codes.end()) known = codes.insert(known, piece.bytes);
        page.ColourCode(piece.bytes, static_cast<unsigned>(known - codes.begin()));
        break;
      }
      case Piece::kLineEnds: page.LineEnds(piece.count); break;
      case Piece::kBytes: page.Feed(piece.bytes); break;
    }
    // The HTML is copied before TakenOutput tells the page that it has been taken. Doing this
    // after each piece checks that rows which can still change are not handed out too early; what
    // is left comes after Finish.
    html += page.Output();
    page.TakenOutput();
  }
  page.Finish();
  return html + std::string(page.Output());
}

// Makes each page twice, once from one ANSI string through Feed and once piece by piece through
// the calls for glyphs, codes and line ends. Cases mix those calls with fed bytes because colour
// and cursor must carry over between them: after a fed ESC[1;32m, text given through Glyphs must
// also be green.
TEST(HtmlPage, TheExportsOwnTextShowsAsItsBytesWould) {
  const std::string red = "\x1B[1;31;40m", cyan = "\x1B[1;36;40m", onBlue = "\x1B[0;30;44m",
                    yellow = "\x1B[1;33;44m", plain = "\x1B[0;40m";
  std::vector<Piece> thirty;
  for (int n = 1; n <= 30; ++n) thirty.insert(thirty.end(), {C(n % 2 ? red : plain), G("L" + std::to_string(n)), E()});
  // Takes the pieces by value, so `thirty` itself is left as it was.
  auto with = [](std::vector<Piece> pieces, std::initializer_list<Piece> more) {
    pieces.insert(pieces.end(), more);
    return pieces;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
  } const cases[] = {
      {"colours, and blanks that join the stretch before",
       {G("plain "), C(red), G("red "), C(cyan), G("  cyan"), C(onBlue), G("  on blue "), C(yellow), G(" x"), E(),
        C(plain), G("next"), E(2)}},
      {"a line longer than a row goes on in the next at 80 columns",
       {C(red), G(std::string(50, 'a')), C(cyan), G(std::string(40, 'b')), E(), G(std::string(80, 'c')), E(),
        G(std::string(160, 'd')), G("e"), E()}},
      {"a display file between two lines, reaching up into the one before",
       {G("before the file"), E(), B("\x1B[1AX\x1B[5C\x1B[0;44mY"), E(), B("\x1B[K"), E(), G("after"), E()}},
      {"a display file that goes home without clearing, 30 rows on",
       with(thirty, {B("\x1B[Htop\x1B[0;44m\x1B[K"), E(), G("more"), E()})},
      {"a colour carried into a display file and back",
       {C(red), G("red "), C(cyan), G("cyan"), E(), B("still cyan\x1B[5m, blinking"), E(), G("blinking"), C(cyan),
        G("cyan blinking"), E(), C(plain), G("plain"), E()}},
      {"the export's text on a fed line that has not ended",
       {B("\x1B[1;32mgreen "), G("then text "), C(red), G("red"), E(), G("own again"), E()}},
      {"a fed code cut off before the export's code or line end",
       {B("\x1B[1;3"), C(red), G("text"), E(), B("\x1B[1;3"), G("1\nm after"), E()}},
      {"bytes in the export's text that act on the cursor",
       {G("abc\bX"), E(), G("12345\rZ"), E(), G("bell\a!"), E(), G("lf\nin text"), E(), G("cr lf\r\nin text"), E()}},
      {"a row cleared behind the cursor", {G("abcdef"), B("\x1B[3D\x1B[K"), E(), G("next"), E()}},
      {"a cleared screen", {G("one"), E(), B("\x1B[2J"), G("two"), E()}},
      {"a cursor moved right past the end of the row", {G("ab"), B("\x1B[3C"), G("cd"), E()}},
  };
  for (const Case& c : cases) {
    const std::string fed = FedPage(c.pieces);
    // The fed page is the reference, so it is parsed first: two pages broken in the same way would
    // compare as equal. The comparison after it is of the whole HTML, so a colour stretch split
    // differently fails even if it would look the same.
    ASSERT_EQ(testing::ReadHtmlPage(fed).Error, "") << c.what;
    EXPECT_EQ(GivenPage(c.pieces), fed) << c.what;
  }
}

TEST(HtmlPage, NothingFedWritesNothing) {
  // Finish on a page that was given nothing adds no opening or closing markup either.
  EXPECT_EQ(PageOf(""), "");
  // A last line without its line end is still shown.
  EXPECT_EQ(RowsOf("end"), std::vector<std::string>{"end"});
}

}  // namespace
}  // namespace korvel
