// The export as a web page: the ANSI export shown as a caller's terminal
// would show it, 80 columns wide, on a page that grows downward and keeps
// every line instead of scrolling it away. The last 25 rows are the screen
// that cursor codes reach; a row that leaves it is final and is written out
// at once, so the page needs memory for one screen only.
//
// What the export writes of its own (pipe-coded text) comes as glyphs,
// colour codes and line ends and needs no interpreting; bytes that carry
// codes of their own (display files) are interpreted as a terminal would.
// While the page only grows at its end, each row's HTML is made as its text
// comes; it is held back until the row leaves the screen, and taken back
// (made again from the cells when it leaves) when the row changes after.
//
// The HTML is one self-contained UTF-8 file: one <pre> block, every colour a
// CSS class, no script and nothing loaded from elsewhere.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/screen/console_codes.h"
#include "platform/screen/text_screen.h"

namespace korvel {

// The CSS rules of the colour classes the page's stretches carry (.f0-.f15
// foreground, .b1-.b7 background), each selector after `scope` (empty, or
// ".korvel " for the page's rows inside another document).
std::string ColourClassRules(std::string_view scope);

class HtmlPage final : private platform::CodeScreen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  // `title` is PC text (CP437), shown as the page's title.
  explicit HtmlPage(std::string_view title);

  // ANSI export bytes, in pieces of any size; lines end in CR LF. The HTML
  // they complete is added to Output().
  void Feed(std::string_view bytes);

  // The export's own text, shown as its ANSI bytes fed would show it:
  // glyphs in the colour the last code left (`text` holds no ESC; a line
  // end in it is one), one of the export's colour codes (ESC [ ... m) and
  // line ends. `number` names the code: the same number for the same bytes
  // always.
  void Glyphs(std::string_view text);
  void ColourCode(std::string_view code, unsigned number);
  void LineEnds(int count);

  // Ends the page. A page that was fed nothing stays empty: no HTML at all.
  void Finish();
  // HTML that is final and not yet taken away by TakenOutput.
  std::string_view Output() const { return {out_.get(), final_}; }
  void TakenOutput();

 private:
  struct Row {
    std::array<platform::Cell, kCols> cells;
    int used = 0;       // columns that hold something, from the left
    size_t htmlEnd = 0;  // where its HTML ends in out_, once it went ahead
  };

  // The screen the codes act on.
  void Write(std::string_view text, uint8_t attr) override;
  void SetAttr(uint8_t) override {}  // the colour comes with what is written
  int CursorX() const override { return std::min(col_, kCols); }
  int CursorY() const override { return static_cast<int>(row_ - top_) + 1; }
  void Goto(int col, int row) override;
  // The screen's rows move up onto the page and a fresh screen starts below
  // them: nothing shown before is lost.
  void Clear(uint8_t attr) override;
  void ClearToEol(uint8_t attr) override;

  void Line(std::string_view text);  // one line, then its line end
  void LineFeed();
  // Makes the page reach down to row `row` (counted from the page's top).
  void Reach(int64_t row);
  // The screen starts at `top`; the rows above it go out.
  void MoveScreenTo(int64_t top);
  Row& RowAt(int64_t row) { return rows_[static_cast<size_t>(row % kRows)]; }
  void Start();
  // The HTML of a row from its cells.
  void WriteRow(int64_t row);
  // Glyphs in one colour added to the HTML of a row and stored in `cells`,
  // up to the first byte that acts on the cursor; returns how many. `shown`
  // is the colour that HTML is in so far.
  size_t PutRun(const unsigned char* text, size_t n, uint8_t attr, uint8_t& shown, platform::Cell* cells);

  // The rows whose HTML went ahead are the first ahead_ rows of the screen,
  // the last of them open for more text while open_. Whether text written
  // at the cursor goes ahead too: at the end of the open row, or starting
  // the row after the last that went ahead; text written into a row that
  // went ahead anywhere else takes it back.
  bool GoesAhead(const Row& row);
  void BeginRow();  // the cursor's row goes ahead, open
  void CloseRow();
  // The rows from `row` on are no longer ahead: their HTML is dropped.
  void TakeBack(int64_t row);

  // Room for n more bytes of HTML, and bytes added.
  char* Room(size_t n);
  void Put(std::string_view text);

  std::string title_;
  std::unique_ptr<char[]> out_;
  size_t outUsed_ = 0, outCap_ = 0;
  size_t final_ = 0;  // out_ up to here is final; the rest went ahead
  std::string carry_;  // a line not yet ended
  bool started_ = false, finished_ = false;
  std::array<Row, kRows> rows_{};
  int64_t top_ = 0;     // page row of the screen's first row
  int64_t height_ = 0;  // rows the page has so far
  int64_t row_ = 0;     // the cursor's page row
  int col_ = 1;         // 1-80, or 81: the next glyph goes to the next row
  platform::CodeState codes_;  // colour and saved cursor, from line to line
  // What the interpreter made of a colour code in the colour it met it in:
  // codes come again and again, from a few colours. By a hash of the code's
  // number and that colour: the two, and the colour after.
  std::array<uint64_t, 4096> knownCodes_{};
  int64_t ahead_ = 0;
  bool open_ = false;
  uint8_t shown_ = 7;  // the colour the open row's HTML is in so far
};

}  // namespace korvel
