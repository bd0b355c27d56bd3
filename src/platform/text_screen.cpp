/*
 * Keeps an 80x25 grid of glyph and attribute cells with a text window and a cursor, and applies
 * written bytes to it at once. Write acts on control bytes itself and stores the rest in runs; a
 * line feed or a filled line goes through NewLine, which scrolls once the cursor is on the
 * window's last row. Cells are reached through rowStore_, which must stay a permutation of the
 * storage rows. Changes to window, cursor position or cells bump generation_.
 */
#include "platform/text_screen.h"

#include <algorithm>
#include <cstddef>

namespace korvel::platform {

namespace {
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

TextScreen::TextScreen() {
  cells_.fill(Cell{});
  for (int row = 0; row < kRows; ++row) rowStore_[row] = static_cast<uint8_t>(row);
}

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  left = Clamp(left, 1, kCols);
  right = Clamp(right, 1, kCols);
  top = Clamp(top, 1, kRows);
  bottom = Clamp(bottom, 1, kRows);
  // A reversed window is refused, as the BIOS window call did.
  if (left > right || top > bottom) return;
  // Stored only after the check, so a refused call leaves window and cursor untouched.
  winLeft_ = left;
  winTop_ = top;
  winRight_ = right;
  winBottom_ = bottom;
  curCol_ = winLeft_;
  curRow_ = winTop_;
  ++generation_;
}

void TextScreen::GotoXY(int x, int y) {
  // Positions outside the window are ignored, the cursor stays where it is.
  int col = winLeft_ + x - 1;
  // Both systems start at 1, hence the - 1: with winTop_ 5, y = 3 is row 7.
  int row = winTop_ + y - 1;
  if (x < 1 || y < 1 || col > winRight_ || row > winBottom_) return;
  if (col == curCol_ && row == curRow_) return;
  curCol_ = col;
  curRow_ = row;
  ++generation_;
}

int TextScreen::WhereX() const { return curCol_ - winLeft_ + 1; }
int TextScreen::WhereY() const { return curRow_ - winTop_ + 1; }

void TextScreen::ScrollUp() {
  const int width = winRight_ - winLeft_ + 1;
  if (width == kCols) {
    // Whole rows: the top row's cells become the new bottom row.
    const uint8_t top = rowStore_[winTop_ - 1];
    // Rotates the indices: for window rows 2 to 4 holding 1, 2, 3 the result is 2, 3, 1. The copy
    // overwrites the top entry, so it is saved first.
    std::copy(&rowStore_[winTop_], &rowStore_[winBottom_], &rowStore_[winTop_ - 1]);
    rowStore_[winBottom_ - 1] = top;
  } else {
    // Going downwards reads each row before it is overwritten.
    for (int row = winTop_; row < winBottom_; ++row) {
      const Cell* src = RowCells(row + 1) + (winLeft_ - 1);
      std::copy(src, src + width, RowCells(row) + (winLeft_ - 1));
    }
  }
  Cell* last = RowCells(winBottom_) + (winLeft_ - 1);
  // In the full-width case this row still holds the old top line's text.
  std::fill(last, last + width, Cell{' ', attr_});
}

// Leaves the column alone, so a bare LF moves straight down.
void TextScreen::NewLine() {
  if (curRow_ < winBottom_) {
    ++curRow_;
  } else {
    ScrollUp();
  }
}

void TextScreen::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  // The cursor may have been left outside a window that shrank later.
  curCol_ = Clamp(curCol_, winLeft_, winRight_);
  curRow_ = Clamp(curRow_, winTop_, winBottom_);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    switch (*p) {
      case '\r':
        curCol_ = winLeft_;
        ++p;
        continue;
      case '\n':
        NewLine();
        ++p;
        continue;
      case '\b':
        if (curCol_ > winLeft_) --curCol_;
        ++p;
        continue;
      case 7:
        ++bells_;
        ++p;
        continue;
      default:
        break;
    }
    // A run of glyphs up to the next control byte or the window's edge.
    Cell* row = RowCells(curRow_);
    const uint8_t attr = attr_;
    int col = curCol_;
    const int right = winRight_;
    // Bytes above CR are never control bytes: one compare for nearly all.
    const unsigned char* const stop =
        p + std::min<ptrdiff_t>(end - p, static_cast<ptrdiff_t>(right - col + 1));
    Cell* cell = row + (col - 1);
    // The clamped column puts stop at least one byte ahead, and the switch has ruled out a control
    // byte at p, so each run stores something.
    while (p < stop) {
      const unsigned char ch = *p;
      if (ch <= '\r' && (ch == '\r' || ch == '\n' || ch == '\b' || ch == 7)) break;
      cell->ch = ch;
      cell->attr = attr;
      ++cell;
      ++p;
    }
    col = static_cast<int>(cell - row) + 1;
    // Wrapping is immediate: after 80 glyphs in a full-width window the cursor is already on the
    // next row, and a following CR LF moves down once more.
    if (col > right) {
      curCol_ = winLeft_;
      NewLine();
    } else {
      curCol_ = col;
    }
  }
  ++generation_;
}

void TextScreen::ClearWindow() {
  const int width = winRight_ - winLeft_ + 1;
  for (int row = winTop_; row <= winBottom_; ++row) {
    Cell* p = RowCells(row) + (winLeft_ - 1);
    std::fill(p, p + width, Cell{' ', attr_});
  }
  curCol_ = winLeft_;
  curRow_ = winTop_;
  ++generation_;
}

void TextScreen::ClearToEol() {
  if (curRow_ < winTop_ || curRow_ > winBottom_ || curCol_ > winRight_) return;
  int from = std::max(curCol_, winLeft_);
  Cell* p = RowCells(curRow_) + (from - 1);
  std::fill(p, p + (winRight_ - from + 1), Cell{' ', attr_});
  ++generation_;
}

void TextScreen::VideoWrite(int col, int row, std::string_view text, uint8_t attr) {
  if (row < 1 || row > kRows || text.empty()) return;
  Cell* cells = RowCells(row);
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c > kCols) break;
    // Text may start left of the screen: at col -1, the third character lands in column 1.
    if (c < 1) continue;
    cells[c - 1] = Cell{static_cast<uint8_t>(text[i]), attr};
  }
  ++generation_;
}

const Cell& TextScreen::At(int col, int row) const {
  // The reference points into live storage, so later writes or scrolls change what it shows.
  col = Clamp(col, 1, kCols);
  row = Clamp(row, 1, kRows);
  return RowCells(row)[col - 1];
}

int TextScreen::TakeBells() {
  int n = bells_;
  bells_ = 0;
  return n;
}

TextScreen& Screen() {
  // Constructed on the first call, so other static initialisers can use it.
  static TextScreen screen;
  return screen;
}

}  // namespace korvel::platform
