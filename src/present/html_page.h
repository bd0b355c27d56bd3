// The export as a web page: the ANSI export's bytes shown as a caller's
// terminal would show them, 80 columns wide, on a page that grows downward
// and keeps every line instead of scrolling it away. The last 25 rows are the
// screen that cursor codes reach; a row that leaves it is final and is
// written out at once, so the page needs memory for one screen only.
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

#include "platform/console_codes.h"
#include "platform/text_screen.h"

namespace korvel {

class HtmlPage final : private platform::CodeScreen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  // `title` is UTF-8 text, shown as the page's title.
  explicit HtmlPage(std::string_view title);

  // ANSI export bytes, in pieces of any size; lines end in CR LF. The HTML
  // they complete is added to Output().
  void Feed(std::string_view bytes);
  // Ends the page. A page that was fed nothing stays empty: no HTML at all.
  void Finish();
  // HTML made and not yet taken away by TakenOutput.
  std::string_view Output() const { return {out_.get(), outUsed_}; }
  void TakenOutput() { outUsed_ = 0; }

 private:
  struct Row {
    std::array<platform::Cell, kCols> cells;
    int used = 0;  // columns that hold something, from the left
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
  void WriteRow(const Row& row);
  // Room for n more bytes of HTML, and bytes added.
  char* Room(size_t n);
  void Put(std::string_view text);

  std::string title_;
  std::unique_ptr<char[]> out_;
  size_t outUsed_ = 0, outCap_ = 0;
  std::string carry_;  // a line not yet ended
  bool started_ = false, finished_ = false;
  std::array<Row, kRows> rows_{};
  int64_t top_ = 0;     // page row of the screen's first row
  int64_t height_ = 0;  // rows the page has so far
  int64_t row_ = 0;     // the cursor's page row
  int col_ = 1;         // 1-80, or 81: the next glyph goes to the next row
  platform::CodeState codes_;  // colour and saved cursor, from line to line
  bool firstRow_ = true;
};

}  // namespace korvel
