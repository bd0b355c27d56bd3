#include "platform/text_screen.h"

#include <algorithm>

namespace korvel::platform {

namespace {
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

TextScreen::TextScreen() { cells_.fill(Cell{}); }

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  left = Clamp(left, 1, kCols);
  right = Clamp(right, 1, kCols);
  top = Clamp(top, 1, kRows);
  bottom = Clamp(bottom, 1, kRows);
  // A reversed window is refused, as the BIOS window call did.
  if (left > right || top > bottom) return;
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
  for (int row = winTop_; row < winBottom_; ++row) {
    Cell* dst = &cells_[(row - 1) * kCols + (winLeft_ - 1)];
    const Cell* src = &cells_[row * kCols + (winLeft_ - 1)];
    std::copy(src, src + width, dst);
  }
  Cell* last = &cells_[(winBottom_ - 1) * kCols + (winLeft_ - 1)];
  std::fill(last, last + width, Cell{' ', attr_});
}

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
  for (unsigned char ch : bytes) {
    switch (ch) {
      case '\r':
        curCol_ = winLeft_;
        break;
      case '\n':
        NewLine();
        break;
      case '\b':
        if (curCol_ > winLeft_) --curCol_;
        break;
      case 7:
        ++bells_;
        break;
      default:
        cells_[(curRow_ - 1) * kCols + (curCol_ - 1)] = Cell{ch, attr_};
        if (curCol_ < winRight_) {
          ++curCol_;
        } else {
          curCol_ = winLeft_;
          NewLine();
        }
        break;
    }
  }
  ++generation_;
}

void TextScreen::ClearWindow() {
  const int width = winRight_ - winLeft_ + 1;
  for (int row = winTop_; row <= winBottom_; ++row) {
    Cell* p = &cells_[(row - 1) * kCols + (winLeft_ - 1)];
    std::fill(p, p + width, Cell{' ', attr_});
  }
  curCol_ = winLeft_;
  curRow_ = winTop_;
  ++generation_;
}

void TextScreen::ClearToEol() {
  if (curRow_ < winTop_ || curRow_ > winBottom_ || curCol_ > winRight_) return;
  int from = std::max(curCol_, winLeft_);
  Cell* p = &cells_[(curRow_ - 1) * kCols + (from - 1)];
  std::fill(p, p + (winRight_ - from + 1), Cell{' ', attr_});
  ++generation_;
}

void TextScreen::VideoWrite(int col, int row, std::string_view text, uint8_t attr) {
  if (row < 1 || row > kRows || text.empty()) return;
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c > kCols) break;
    if (c < 1) continue;
    cells_[(row - 1) * kCols + (c - 1)] = Cell{static_cast<uint8_t>(text[i]), attr};
  }
  ++generation_;
}

const Cell& TextScreen::At(int col, int row) const {
  col = Clamp(col, 1, kCols);
  row = Clamp(row, 1, kRows);
  return cells_[(row - 1) * kCols + (col - 1)];
}

int TextScreen::TakeBells() {
  int n = bells_;
  bells_ = 0;
  return n;
}

TextScreen& Screen() {
  static TextScreen screen;
  return screen;
}

}  // namespace korvel::platform
