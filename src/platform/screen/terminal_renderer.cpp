#include "platform/screen/terminal_renderer.h"

#include "platform/bytes/cp437.h"

namespace korvel::platform {

namespace {

// PC colour number to ANSI colour number (the red and blue bits swap).
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Unchanged cells up to this many are rewritten rather than jumped over:
// a cursor move costs about as much.
constexpr int kGap = 6;

void AppendNumber(int n, std::string& out) {
  if (n >= 10) AppendNumber(n / 10, out);
  out.push_back(static_cast<char>('0' + n % 10));
}

bool Same(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr; }

}  // namespace

void TerminalRenderer::AppendSgr(uint8_t attr, std::string& out) {
  out += "\x1b[0;";
  if ((attr & 0x08) != 0) out += "1;";
  out.push_back('3');
  out.push_back(kAnsiColour[attr & 0x07]);
  out += ";4";
  out.push_back(kAnsiColour[(attr >> 4) & 0x07]);
  if ((attr & 0x80) != 0) out += ";5";
  out.push_back('m');
}

void TerminalRenderer::AppendCup(int row, int col, std::string& out) {
  out += "\x1b[";
  AppendNumber(row, out);
  out.push_back(';');
  AppendNumber(col, out);
  out.push_back('H');
}

void TerminalRenderer::PutCell(const Cell& cell, std::string& out) {
  if (cell.attr != termAttr_) {
    AppendSgr(cell.attr, out);
    termAttr_ = cell.attr;
  }
  AppendUtf8(out, Cp437ToUnicode(cell.ch));
}

void TerminalRenderer::Paint(const TextScreen& screen, int rows, int cols, std::string& out) {
  rows = rows < 1 ? 1 : (rows > TextScreen::kRows ? TextScreen::kRows : rows);
  cols = cols < 1 ? 1 : (cols > TextScreen::kCols ? TextScreen::kCols : cols);
  bool full = !valid_ || rows != rows_ || cols != cols_;
  if (full) {
    // Autowrap off: a cell written in the last column must not scroll.
    out += "\x1b[0m\x1b[?7l\x1b[2J";
    termAttr_ = -1;
    termRow_ = termCol_ = 0;
    rows_ = rows;
    cols_ = cols;
    valid_ = true;
  }
  for (int row = 1; row <= rows; ++row) {
    Cell* shownRow = &shown_[(row - 1) * TextScreen::kCols];
    auto changed = [&](int col) { return full || !Same(screen.At(col, row), shownRow[col - 1]); };
    int col = 1;
    while (col <= cols) {
      if (!changed(col)) {
        ++col;
        continue;
      }
      int last = col;
      for (int j = col + 1; j <= cols && j - last <= kGap; ++j) {
        if (changed(j)) last = j;
      }
      if (termRow_ != row || termCol_ != col) AppendCup(row, col, out);
      for (int j = col; j <= last; ++j) {
        const Cell& cell = screen.At(j, row);
        PutCell(cell, out);
        shownRow[j - 1] = cell;
      }
      termRow_ = row;
      // After the last column the terminal's cursor position is its own business.
      termCol_ = last < cols ? last + 1 : 0;
      col = last + 1;
    }
  }
  int curRow = screen.CursorRow() > rows ? rows : screen.CursorRow();
  int curCol = screen.CursorCol() > cols ? cols : screen.CursorCol();
  if (termRow_ != curRow || termCol_ != curCol) {
    AppendCup(curRow, curCol, out);
    termRow_ = curRow;
    termCol_ = curCol;
  }
}

}  // namespace korvel::platform
