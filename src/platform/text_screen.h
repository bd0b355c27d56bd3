// The 80x25 text screen model: the console's "video memory". Everything the
// local console shows is written here first; the terminal renderer shows it.
// Coordinates are 1-based; cursor coordinates given to GotoXY/WhereX/WhereY
// are relative to the current window, VideoWrite/At are absolute.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace korvel::platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

class TextScreen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  TextScreen();

  // Text window (absolute, inclusive); the cursor moves to its top left.
  void SetWindow(int left, int top, int right, int bottom);
  int WindowLeft() const { return winLeft_; }
  int WindowTop() const { return winTop_; }
  int WindowRight() const { return winRight_; }
  int WindowBottom() const { return winBottom_; }

  void SetAttr(uint8_t attr) { attr_ = attr; }
  uint8_t Attr() const { return attr_; }

  // Cursor relative to the window.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  // Cursor absolute.
  int CursorCol() const { return curCol_; }
  int CursorRow() const { return curRow_; }

  // Writes bytes at the cursor in the current attribute, acting on CR, LF,
  // BS and BEL (BEL counts a bell, shown by the renderer); wraps at the window
  // edge and scrolls the window.
  void Write(std::string_view bytes);
  void ClearWindow();    // fills the window with blanks, cursor to top left
  void ClearToEol();     // from the cursor to the window's right edge
  // Stores cells directly, no cursor move, no scroll; clipped at the screen.
  void VideoWrite(int col, int row, std::string_view text, uint8_t attr);

  const Cell& At(int col, int row) const;
  // Bumped on every change so the renderer knows what to repaint.
  uint64_t Generation() const { return generation_; }
  int TakeBells();  // bells rung since the last call

 private:
  void ScrollUp();
  void NewLine();
  Cell* RowCells(int row) { return &cells_[rowStore_[row - 1] * kCols]; }
  const Cell* RowCells(int row) const { return &cells_[rowStore_[row - 1] * kCols]; }
  std::array<Cell, kCols * kRows> cells_{};
  // Screen row (0-based) to the row of cells_ that holds it, so a scroll of
  // full-width rows moves indices, not cells.
  std::array<uint8_t, kRows> rowStore_{};
  int winLeft_ = 1, winTop_ = 1, winRight_ = kCols, winBottom_ = kRows;
  int curCol_ = 1, curRow_ = 1;
  uint8_t attr_ = 7;
  uint64_t generation_ = 0;
  int bells_ = 0;
};

// The console's one screen.
TextScreen& Screen();

}  // namespace korvel::platform
