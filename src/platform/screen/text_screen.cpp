#include "platform/screen/text_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel::platform {

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

static_assert(sizeof(Cell) == 2, "cells are stored as glyph and attribute byte pairs");

}  // namespace

// Long output passes through here, so sixteen bytes go at a time where the
// processor allows.
size_t StoreGlyphs(const unsigned char* p, size_t n, Cell* cell, uint8_t attr) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  const __m128i thirteen = _mm_set1_epi8(13);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Any byte up to CR? Then look for the four that act.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, thirteen), v)) != 0) {
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, thirteen), _mm_cmpeq_epi8(v, _mm_set1_epi8(10))),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(8)), _mm_cmpeq_epi8(v, _mm_set1_epi8(7))));
      if (_mm_movemask_epi8(hit) != 0) break;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i), _mm_unpacklo_epi8(v, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i + 8), _mm_unpackhi_epi8(v, attrs));
  }
#endif
  for (; i < n && !ActsOnCursor(p[i]); ++i) cell[i] = Cell{p[i], attr};
  return i;
}

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  Settle();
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
}

void TextScreen::GotoXY(int x, int y) {
  Settle();
  // Positions outside the window are ignored, the cursor stays where it is.
  int col = winLeft_ + x - 1;
  int row = winTop_ + y - 1;
  if (x < 1 || y < 1 || col > winRight_ || row > winBottom_) return;
  curCol_ = col;
  curRow_ = row;
}

int TextScreen::WhereX() const {
  Settle();
  return curCol_ - winLeft_ + 1;
}

int TextScreen::WhereY() const {
  Settle();
  return curRow_ - winTop_ + 1;
}

void TextScreen::ScrollUp() {
  const int width = winRight_ - winLeft_ + 1;
  if (width == kCols) {
    // Whole rows: the top row's cells become the new bottom row.
    const uint8_t top = rowStore_[winTop_ - 1];
    std::copy(&rowStore_[winTop_], &rowStore_[winBottom_], &rowStore_[winTop_ - 1]);
    rowStore_[winBottom_ - 1] = top;
  } else {
    for (int row = winTop_; row < winBottom_; ++row) {
      const Cell* src = RowCells(row + 1) + (winLeft_ - 1);
      std::copy(src, src + width, RowCells(row) + (winLeft_ - 1));
    }
  }
  Cell* last = RowCells(winBottom_) + (winLeft_ - 1);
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
  const ColourRun run{static_cast<uint32_t>(bytes.size()), attr_};
  WriteRuns(bytes, &run, 1);
}

void TextScreen::WriteRuns(std::string_view bytes, const ColourRun* runs, size_t count, bool mayRing) {
  if (bytes.empty()) return;
  uint32_t at = static_cast<uint32_t>(pending_.size());
  for (size_t i = 0; i < count; ++i) {
    if (runs[i].length == 0) continue;
    if (pendingAttrs_.empty() || pendingAttrs_.back().attr != runs[i].attr)
      pendingAttrs_.push_back(AttrMark{at, runs[i].attr});
    at += runs[i].length;
  }
  pendingMayRing_ = pendingMayRing_ || (mayRing && std::memchr(bytes.data(), 7, bytes.size()) != nullptr);
  pending_.append(bytes);
  if (pending_.size() >= kPendingLimit) ApplyPending();
}

size_t TextScreen::SkipPoint() const {
  // Text that ends in CR LF and holds at least a window's height of line
  // feeds leaves the cursor at the window's bottom left, whatever came
  // before; text after it with another window's height of line feeds then
  // scrolls everything before it out of the window. Wrapped lines only add
  // scrolls.
  const size_t height = static_cast<size_t>(winBottom_ - winTop_ + 1);
  const char* const base = pending_.data();
  size_t end = pending_.size();
  size_t after = 0;  // line feeds seen after the candidate
  while (end > 0) {
    const void* hit = memrchr(base, '\n', end);
    if (hit == nullptr) return 0;
    const size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - base);
    if (after >= height && lf > 0 && base[lf - 1] == '\r') {
      // Enough line feeds after it; are there enough up to it?
      size_t before = 0;
      size_t scan = lf + 1;
      while (before < height) {
        const void* b = memrchr(base, '\n', scan);
        if (b == nullptr) return 0;
        ++before;
        scan = static_cast<size_t>(static_cast<const char*>(b) - base);
      }
      return lf + 1;
    }
    ++after;
    end = lf;
  }
  return 0;
}

void TextScreen::ApplyPending() {
  const uint8_t current = attr_;
  const size_t skip = SkipPoint();
  if (skip > 0) {
    // The bells of the text that scrolls away unseen still ring.
    if (pendingMayRing_) {
      for (const char* p = pending_.data();
           (p = static_cast<const char*>(memchr(p, 7, static_cast<size_t>(pending_.data() + skip - p)))) != nullptr;
           ++p)
        ++bells_;
    }
    curCol_ = winLeft_;
    curRow_ = winBottom_;
  }
  const auto* base = reinterpret_cast<const unsigned char*>(pending_.data());
  // The stretch the skip point falls in is the first one to draw.
  size_t first = static_cast<size_t>(
      std::upper_bound(pendingAttrs_.begin(), pendingAttrs_.end(), skip,
                       [](size_t at, const AttrMark& mark) { return at < mark.from; }) -
      pendingAttrs_.begin());
  if (first > 0) --first;
  for (size_t i = first; i < pendingAttrs_.size(); ++i) {
    const size_t from = pendingAttrs_[i].from;
    const size_t to = i + 1 < pendingAttrs_.size() ? pendingAttrs_[i + 1].from : pending_.size();
    if (to <= skip) continue;
    attr_ = pendingAttrs_[i].attr;
    WriteNow(base + std::max(from, skip), base + to);
  }
  attr_ = current;
  pending_.clear();
  pendingAttrs_.clear();
  pendingMayRing_ = false;
}

void TextScreen::WriteNow(const unsigned char* p, const unsigned char* const end) {
  if (p == end) return;
  // The cursor may have been left outside a window that shrank later.
  curCol_ = Clamp(curCol_, winLeft_, winRight_);
  curRow_ = Clamp(curRow_, winTop_, winBottom_);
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
    const unsigned char* const stop =
        p + std::min<ptrdiff_t>(end - p, static_cast<ptrdiff_t>(right - col + 1));
    const size_t stored = StoreGlyphs(p, static_cast<size_t>(stop - p), row + (col - 1), attr);
    p += stored;
    col += static_cast<int>(stored);
    if (col > right) {
      curCol_ = winLeft_;
      NewLine();
    } else {
      curCol_ = col;
    }
  }
}

void TextScreen::ClearWindow() {
  Settle();
  const int width = winRight_ - winLeft_ + 1;
  for (int row = winTop_; row <= winBottom_; ++row) {
    Cell* p = RowCells(row) + (winLeft_ - 1);
    std::fill(p, p + width, Cell{' ', attr_});
  }
  curCol_ = winLeft_;
  curRow_ = winTop_;
}

void TextScreen::ClearToEol() {
  Settle();
  if (curRow_ < winTop_ || curRow_ > winBottom_ || curCol_ > winRight_) return;
  int from = std::max(curCol_, winLeft_);
  Cell* p = RowCells(curRow_) + (from - 1);
  std::fill(p, p + (winRight_ - from + 1), Cell{' ', attr_});
}

void TextScreen::VideoWrite(int col, int row, std::string_view text, uint8_t attr) {
  if (row < 1 || row > kRows || text.empty()) return;
  // Text still to be applied stays inside the window: cells outside it (the
  // status line) can be stored at once.
  const int last = col + static_cast<int>(text.size()) - 1;
  if ((row >= winTop_ && row <= winBottom_ && last >= winLeft_ && col <= winRight_)) Settle();
  Cell* cells = RowCells(row);
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c > kCols) break;
    if (c < 1) continue;
    cells[c - 1] = Cell{static_cast<uint8_t>(text[i]), attr};
  }
}

const Cell& TextScreen::At(int col, int row) const {
  Settle();
  col = Clamp(col, 1, kCols);
  row = Clamp(row, 1, kRows);
  return RowCells(row)[col - 1];
}

int TextScreen::TakeBells() {
  Settle();
  int n = bells_;
  bells_ = 0;
  return n;
}

constinit TextScreen gConsoleScreen;

}  // namespace korvel::platform
