// The 80x25 text screen model: the console's "video memory". Everything the
// local console shows is written here first; the terminal renderer shows it.
// Coordinates are 1-based; cursor coordinates given to GotoXY/WhereX/WhereY
// are relative to the current window, VideoWrite/At are absolute.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bytes/byte_buffer.h"

namespace korvel::platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

// The bytes written text acts on instead of showing them: CR, LF, BS, BEL.
inline bool ActsOnCursor(unsigned char ch) {
  return ch <= '\r' && (ch == '\r' || ch == '\n' || ch == '\b' || ch == 7);
}

// Stores bytes as glyphs in one attribute up to the first byte that acts
// on the cursor instead (CR, LF, BS, BEL) or n bytes; returns how many were
// stored.
size_t StoreGlyphs(const unsigned char* p, size_t n, Cell* cell, uint8_t attr);

// A stretch of text in one colour (see TextScreen::WriteRuns).
struct ColourRun {
  uint32_t length;
  uint8_t attr;
};

class TextScreen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  constexpr TextScreen() {
    for (int row = 0; row < kRows; ++row) rowStore_[row] = static_cast<uint8_t>(row);
  }

  // Text window (absolute, inclusive); the cursor moves to its top left.
  void SetWindow(int left, int top, int right, int bottom);
  int WindowTop() const { return winTop_; }
  int WindowBottom() const { return winBottom_; }

  void SetAttr(uint8_t attr) { attr_ = attr; }
  uint8_t Attr() const { return attr_; }

  // Cursor relative to the window.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  // Cursor absolute.
  int CursorCol() const {
    Settle();
    return curCol_;
  }
  int CursorRow() const {
    Settle();
    return curRow_;
  }

  // Writes bytes at the cursor in the current attribute, acting on CR, LF,
  // BS and BEL (BEL counts a bell, shown by the renderer); wraps at the window
  // edge and scrolls the window. The bytes are kept and applied when the
  // screen is next looked at: of a long stream of lines only the last
  // screenful then needs to be drawn.
  void Write(std::string_view bytes);
  // The same for consecutive stretches of `bytes`, each in its own colour;
  // the current attribute stays as it is. `mayRing` false says the bytes
  // hold no bell (text that scrolls away unseen is then not looked through).
  void WriteRuns(std::string_view bytes, const ColourRun* runs, size_t count, bool mayRing = true);
  void ClearWindow();    // fills the window with blanks, cursor to top left
  void ClearToEol();     // from the cursor to the window's right edge
  // Stores cells directly, no cursor move, no scroll; clipped at the screen.
  void VideoWrite(int col, int row, std::string_view text, uint8_t attr);

  const Cell& At(int col, int row) const;
  int TakeBells();  // bells rung since the last call
  // Drops the bells counted so far without applying pending text (a console
  // that shows no picture has no use for them).
  void ForgetBells() { bells_ = 0; }

 private:
  static constexpr size_t kPendingLimit = 256 * 1024;
  // Text written but not yet applied carries marks: from that byte on, the
  // attribute.
  struct AttrMark {
    uint32_t from;
    uint8_t attr;
  };

  void Settle() const {
    if (!pending_.empty()) const_cast<TextScreen*>(this)->ApplyPending();
  }
  void ApplyPending();
  // Where applying may start: everything before it scrolls out of the
  // window anyway (0 when nothing can be left out).
  size_t SkipPoint() const;
  void WriteNow(const unsigned char* p, const unsigned char* end);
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
  int bells_ = 0;
  bool pendingMayRing_ = false;  // a bell may be among the pending text
  ByteBuffer pending_;
  PodBuffer<AttrMark> pendingAttrs_;  // the attribute of each stretch
};

// The console's one screen, constant-initialised so that it exists before
// any other start-up code runs.
extern constinit TextScreen gConsoleScreen;
inline TextScreen& Screen() { return gConsoleScreen; }

}  // namespace korvel::platform
