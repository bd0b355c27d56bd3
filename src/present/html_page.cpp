#include "present/html_page.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"

namespace korvel {

namespace {

// The PC text colours as a VGA adapter shows them.
constexpr const char* kPalette[16] = {"#000", "#00a", "#0a0", "#0aa", "#a00", "#a0a", "#a50", "#aaa",
                                      "#555", "#55f", "#5f5", "#5ff", "#f55", "#f5f", "#ff5", "#fff"};

// What a cell's byte becomes in the page: its glyph in UTF-8, or the
// character reference of a character that HTML gives a meaning.
struct Glyph {
  char bytes[7];
  uint8_t length;
};
// The tag that starts a stretch in one colour; the page's own colour (light
// grey on black) needs none.
struct OpenTag {
  char bytes[31];
  uint8_t length;
};

struct Tables {
  Glyph glyphs[256];
  OpenTag tags[256];
  Tables() {
    for (int b = 0; b < 256; ++b) {
      std::string text;
      switch (b) {
        case '<': text = "&lt;"; break;
        case '>': text = "&gt;"; break;
        case '&': text = "&amp;"; break;
        case '"': text = "&quot;"; break;
        case '\'': text = "&#39;"; break;
        default: platform::AppendUtf8(text, platform::Cp437ToUnicode(static_cast<uint8_t>(b)));
      }
      std::memset(glyphs[b].bytes, 0, sizeof glyphs[b].bytes);
      std::memcpy(glyphs[b].bytes, text.data(), text.size());
      glyphs[b].length = static_cast<uint8_t>(text.size());

      std::string classes;
      const int fg = b & 0x0F, bg = (b >> 4) & 0x07;
      if (fg != 7) classes += "f" + std::to_string(fg);
      if (bg != 0) classes += (classes.empty() ? "b" : " b") + std::to_string(bg);
      if (b & 0x80) classes += classes.empty() ? "bl" : " bl";
      std::string tag = classes.empty() ? "" : "<span class=\"" + classes + "\">";
      std::memset(tags[b].bytes, 0, sizeof tags[b].bytes);
      std::memcpy(tags[b].bytes, tag.data(), tag.size());
      tags[b].length = static_cast<uint8_t>(tag.size());
    }
  }
};

const Tables& Table() {
  static const Tables tables;
  return tables;
}

constexpr std::string_view kCloseTag = "</span>";
// The most one cell can take: a stretch closed and one opened, and its glyph
// (copied whole, its length byte and all).
constexpr size_t kCellRoom = kCloseTag.size() + sizeof(OpenTag::bytes) + sizeof(Glyph);

std::string Head(std::string_view title) {
  std::string head =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
  for (unsigned char c : title) {
    if (c >= 128) {
      head.push_back(static_cast<char>(c));  // UTF-8 as it stands
    } else {
      const Glyph& g = Table().glyphs[c];
      head.append(g.bytes, g.length);
    }
  }
  head +=
      "</title>\n<style>\n"
      "body{margin:0;padding:1em 0;background:#000;color:#aaa}\n"
      "pre{width:80ch;margin:0 auto;background:#000;color:#aaa;"
      "font:16px/1.2 \"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,monospace}\n";
  for (int c = 0; c < 16; ++c) head += ".f" + std::to_string(c) + "{color:" + kPalette[c] + "}\n";
  for (int c = 1; c < 8; ++c) head += ".b" + std::to_string(c) + "{background:" + kPalette[c] + "}\n";
  head +=
      ".bl{animation:bl 1s step-end infinite}\n"
      "@keyframes bl{50%{color:transparent}}\n"
      // A line end right after <pre> is not part of its text: the page's
      // first row, empty or not, starts after it.
      "</style>\n</head>\n<body>\n<pre>\n";
  return head;
}

constexpr std::string_view kTail = "</pre>\n</body>\n</html>\n";

}  // namespace

HtmlPage::HtmlPage(std::string_view title) : title_(title) {}

char* HtmlPage::Room(size_t n) {
  if (outCap_ - outUsed_ < n) {
    const size_t cap = std::max(outCap_ * 2, outUsed_ + n + (1u << 20));
    auto grown = std::make_unique_for_overwrite<char[]>(cap);
    if (outUsed_ != 0) std::memcpy(grown.get(), out_.get(), outUsed_);
    out_ = std::move(grown);
    outCap_ = cap;
  }
  return out_.get() + outUsed_;
}

void HtmlPage::Put(std::string_view text) {
  std::memcpy(Room(text.size()), text.data(), text.size());
  outUsed_ += text.size();
}

void HtmlPage::Start() {
  started_ = true;
  Put(Head(title_));
}

void HtmlPage::Feed(std::string_view bytes) {
  if (bytes.empty() || finished_) return;
  if (!started_) Start();
  const char* const p = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  if (!carry_.empty()) {
    const void* lf = std::memchr(p, '\n', n);
    if (lf == nullptr) {
      carry_.append(bytes);
      return;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - p);
    carry_.append(p, end);
    Line(carry_);
    carry_.clear();
    i = end + 1;
  }
  while (i < n) {
    const void* lf = std::memchr(p + i, '\n', n - i);
    if (lf == nullptr) {
      carry_.assign(p + i, n - i);
      break;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - p);
    Line(bytes.substr(i, end - i));
    i = end + 1;
  }
}

void HtmlPage::Finish() {
  if (!started_ || finished_) return;
  finished_ = true;
  if (!carry_.empty()) platform::InterpretAnsi(carry_, codes_, *this);
  carry_.clear();
  MoveScreenTo(height_);
  Put(kTail);
}

void HtmlPage::Line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  platform::InterpretAnsi(text, codes_, *this);
  col_ = 1;
  LineFeed();
}

void HtmlPage::Reach(int64_t row) {
  for (; height_ <= row; ++height_) RowAt(height_).used = 0;
}

void HtmlPage::LineFeed() {
  Reach(row_);  // the row left is part of the page, empty or not
  if (col_ > kCols) col_ = kCols;
  ++row_;
  if (row_ >= top_ + kRows) MoveScreenTo(row_ - kRows + 1);
}

void HtmlPage::MoveScreenTo(int64_t top) {
  if (top <= top_) return;
  Reach(top - 1);
  for (int64_t row = top_; row < top; ++row) WriteRow(RowAt(row));
  top_ = top;
}

void HtmlPage::Write(std::string_view text, uint8_t attr) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (platform::ActsOnCursor(c)) {
      if (c == '\r') {
        col_ = 1;
      } else if (c == '\n') {
        LineFeed();
      } else if (c == '\b') {
        col_ = std::min(col_, kCols);
        if (col_ > 1) --col_;
      }  // a bell rings nowhere on a page
      ++p;
      continue;
    }
    if (col_ > kCols) {  // the row is full: the glyph starts the next
      col_ = 1;
      LineFeed();
    }
    Reach(row_);
    Row& row = RowAt(row_);
    platform::Cell* cells = row.cells.data();
    for (int k = row.used; k < col_ - 1; ++k) cells[k] = platform::Cell{};
    const auto room = static_cast<ptrdiff_t>(kCols - col_ + 1);
    const unsigned char* const stop = end - p < room ? end : p + room;
    const size_t stored = platform::StoreGlyphs(p, static_cast<size_t>(stop - p), cells + (col_ - 1), attr);
    col_ += static_cast<int>(stored);
    row.used = std::max(row.used, col_ - 1);
    p += stored;
  }
}

void HtmlPage::Goto(int col, int row) {
  col_ = col;
  row_ = top_ + row - 1;
}

void HtmlPage::Clear(uint8_t) {
  MoveScreenTo(height_);
  row_ = top_;
  col_ = 1;
}

void HtmlPage::ClearToEol(uint8_t attr) {
  Reach(row_);
  Row& row = RowAt(row_);
  const int from = std::min(col_, kCols) - 1;
  if ((attr & 0x70) == 0) {
    // Blanks on black are what the page shows past a row's end anyway.
    row.used = std::min(row.used, from);
    return;
  }
  for (int k = row.used; k < from; ++k) row.cells[k] = platform::Cell{};
  std::fill(row.cells.begin() + from, row.cells.end(), platform::Cell{' ', attr});
  row.used = kCols;
}

void HtmlPage::WriteRow(const Row& row) {
  const Tables& t = Table();
  char* const begin = Room(1 + static_cast<size_t>(row.used) * kCellRoom + kCloseTag.size());
  char* out = begin;
  if (!firstRow_) *out++ = '\n';
  firstRow_ = false;
  uint8_t shown = 7;  // the colour being written: the page's own at first
  for (int k = 0; k < row.used; ++k) {
    const platform::Cell cell = row.cells[k];
    if (cell.attr != shown) {
      // A blank shows only its background: it may join the stretch before.
      const bool blank = cell.ch == ' ' || cell.ch == 0;
      if (!blank || ((cell.attr ^ shown) & 0x70) != 0) {
        if (shown != 7) {
          std::memcpy(out, kCloseTag.data(), kCloseTag.size());
          out += kCloseTag.size();
        }
        const OpenTag& tag = t.tags[cell.attr];
        std::memcpy(out, tag.bytes, sizeof tag.bytes);
        out += tag.length;
        shown = cell.attr;
      }
    }
    const Glyph& glyph = t.glyphs[cell.ch];
    std::memcpy(out, &glyph, sizeof glyph);  // one 8-byte move
    out += glyph.length;
  }
  if (shown != 7) {
    std::memcpy(out, kCloseTag.data(), kCloseTag.size());
    out += kCloseTag.size();
  }
  outUsed_ += static_cast<size_t>(out - begin);
}

}  // namespace korvel
