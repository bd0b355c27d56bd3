#include "present/html_page.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bytes/cp437.h"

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

// Writes a glyph at `out` in one 8-byte move; returns its end.
inline char* PutGlyph(char* out, const Glyph& glyph) {
  std::memcpy(out, &glyph, sizeof glyph);
  return out + glyph.length;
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
    const Glyph& g = Table().glyphs[c];
    head.append(g.bytes, g.length);
  }
  head +=
      "</title>\n<style>\n"
      "body{margin:0;padding:1em 0;background:#000;color:#aaa}\n"
      "pre{width:80ch;margin:0 auto;background:#000;color:#aaa;"
      "font:16px/1.2 \"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,monospace}\n";
  head += ColourClassRules("");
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

std::string ColourClassRules(std::string_view scope) {
  std::string rules;
  for (int c = 0; c < 16; ++c) rules.append(scope).append(".f" + std::to_string(c) + "{color:" + kPalette[c] + "}\n");
  for (int c = 1; c < 8; ++c) rules.append(scope).append(".b" + std::to_string(c) + "{background:" + kPalette[c] + "}\n");
  return rules;
}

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

void HtmlPage::TakenOutput() {
  // What went ahead moves to the front; the rows' ends move with it.
  const size_t held = outUsed_ - final_;
  if (held != 0) std::memmove(out_.get(), out_.get() + final_, held);
  const int64_t closed = top_ + ahead_ - (open_ ? 1 : 0);
  for (int64_t row = top_; row < closed; ++row) RowAt(row).htmlEnd -= final_;
  outUsed_ = held;
  final_ = 0;
}

void HtmlPage::Start() {
  started_ = true;
  Put(Head(title_));
  final_ = outUsed_;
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

// A line that is being fed as bytes takes the export's own text as bytes
// too, so that the whole line is interpreted as one.
void HtmlPage::Glyphs(std::string_view text) {
  if (text.empty() || finished_) return;
  if (!started_) Start();
  if (!carry_.empty()) {
    Feed(text);
    return;
  }
  Write(text, codes_.attr);
}

void HtmlPage::ColourCode(std::string_view code, unsigned number) {
  if (code.empty() || finished_) return;
  if (!started_) Start();
  if (!carry_.empty()) {
    carry_.append(code);
    return;
  }
  // A colour code reads and sets these three and nothing else: ten bits.
  const auto colour = [](const platform::CodeState& s) {
    return static_cast<uint64_t>(s.attr << 2 | s.blink << 1 | s.bold);
  };
  const uint64_t key = (uint64_t{number} << 10 | colour(codes_)) + 1;  // 0: nothing known
  uint64_t& known = knownCodes_[static_cast<uint32_t>(key * 2654435761u) >> 20];
  if (known >> 10 != key) {
    platform::InterpretAnsi(code, codes_, *this);
    known = key << 10 | colour(codes_);
    return;
  }
  codes_.attr = static_cast<uint8_t>(known >> 2);
  codes_.blink = (known & 2) != 0;
  codes_.bold = (known & 1) != 0;
}

void HtmlPage::LineEnds(int count) {
  if (count <= 0 || finished_) return;
  if (!started_) Start();
  for (; count > 0; --count) {
    if (!carry_.empty()) {
      Feed("\r\n");
    } else {
      col_ = 1;
      LineFeed();
    }
  }
}

void HtmlPage::Finish() {
  if (!started_ || finished_) return;
  finished_ = true;
  if (!carry_.empty()) platform::InterpretAnsi(carry_, codes_, *this);
  carry_.clear();
  MoveScreenTo(height_);
  Put(kTail);
  final_ = outUsed_;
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
  // A row left empty right after those that went ahead goes ahead as well;
  // the open row is done with.
  if (row_ == top_ + ahead_ && RowAt(row_).used == 0) BeginRow();
  if (open_ && row_ == top_ + ahead_ - 1) CloseRow();
  ++row_;
  if (row_ >= top_ + kRows) MoveScreenTo(row_ - kRows + 1);
}

void HtmlPage::MoveScreenTo(int64_t top) {
  if (top <= top_) return;
  Reach(top - 1);
  if (open_ && top_ + ahead_ - 1 < top) CloseRow();
  for (int64_t row = top_; row < top; ++row) {
    if (row < top_ + ahead_) {
      final_ = RowAt(row).htmlEnd;
    } else {
      WriteRow(row);
      final_ = outUsed_;
    }
  }
  ahead_ = std::max<int64_t>(0, top_ + ahead_ - top);
  top_ = top;
}

bool HtmlPage::GoesAhead(const Row& row) {
  const int64_t next = top_ + ahead_;
  if (open_ && row_ == next - 1 && col_ == row.used + 1) return true;
  if (row_ == next && col_ == 1 && row.used == 0) {
    BeginRow();
    return true;
  }
  if (row_ < next) TakeBack(row_);
  return false;
}

void HtmlPage::BeginRow() {
  if (open_) CloseRow();
  if (row_ > 0) Put("\n");
  ++ahead_;
  open_ = true;
  shown_ = 7;
}

void HtmlPage::CloseRow() {
  if (shown_ != 7) Put(kCloseTag);
  RowAt(top_ + ahead_ - 1).htmlEnd = outUsed_;
  open_ = false;
}

void HtmlPage::TakeBack(int64_t row) {
  outUsed_ = row == top_ ? final_ : RowAt(row - 1).htmlEnd;
  ahead_ = row - top_;
  open_ = false;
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
        // Fed lines never hold one; in the export's own text it ends the
        // line as in fed bytes.
        col_ = 1;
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
    const bool ahead = GoesAhead(row);
    platform::Cell* cells = row.cells.data();
    for (int k = row.used; k < col_ - 1; ++k) cells[k] = platform::Cell{};
    const auto room = static_cast<ptrdiff_t>(kCols - col_ + 1);
    const unsigned char* const stop = end - p < room ? end : p + room;
    const size_t count = static_cast<size_t>(stop - p);
    const size_t stored = ahead ? PutRun(p, count, attr, shown_, cells + (col_ - 1))
                                : platform::StoreGlyphs(p, count, cells + (col_ - 1), attr);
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
  const bool black = (attr & 0x70) == 0;
  if (row_ < top_ + ahead_ && (!black || from < row.used)) TakeBack(row_);
  if (black) {
    // Blanks on black are what the page shows past a row's end anyway.
    row.used = std::min(row.used, from);
    return;
  }
  for (int k = row.used; k < from; ++k) row.cells[k] = platform::Cell{};
  std::fill(row.cells.begin() + from, row.cells.end(), platform::Cell{' ', attr});
  row.used = kCols;
}

size_t HtmlPage::PutRun(const unsigned char* text, size_t n, uint8_t attr, uint8_t& shown, platform::Cell* cells) {
  const Tables& t = Table();
  char* const begin = Room(n * sizeof(Glyph) + kCellRoom);
  char* out = begin;
  const unsigned char* p = text;
  const unsigned char* const end = text + n;
  platform::Cell* cell = cells;
  if (attr != shown) {
    // A blank shows only its background: blanks join the stretch before
    // where that is the same.
    if (((attr ^ shown) & 0x70) == 0) {
      for (; p < end && (*p == ' ' || *p == 0); ++p) {
        out = PutGlyph(out, t.glyphs[*p]);
        *cell++ = platform::Cell{*p, attr};
      }
    }
    if (p < end && !platform::ActsOnCursor(*p)) {
      if (shown != 7) {
        std::memcpy(out, kCloseTag.data(), kCloseTag.size());
        out += kCloseTag.size();
      }
      const OpenTag& tag = t.tags[attr];
      std::memcpy(out, tag.bytes, sizeof tag.bytes);
      out += tag.length;
      shown = attr;
    }
  }
#if defined(__SSE2__)
  // Printable ASCII but the five characters HTML gives a meaning is its own
  // UTF-8: sixteen bytes are stored at a time, as HTML and as cells, and
  // both move on past those before the first other one; the rest of the
  // sixteen go one by one. The room covers the stores.
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    const __m128i marked =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                               _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')))));
    const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(marked, printable)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(v, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 8), _mm_unpackhi_epi8(v, attrs));
    const unsigned same = plain == 0xFFFF ? 16 : static_cast<unsigned>(__builtin_ctz(~plain));
    out += same;
    cell += same;
    const unsigned char* const block = p + 16;
    for (p += same; p < block && !platform::ActsOnCursor(*p); ++p) {
      out = PutGlyph(out, t.glyphs[*p]);
      *cell++ = platform::Cell{*p, attr};
    }
    if (p < block) break;  // at a byte that acts: the loop below stops there
  }
#endif
  for (; p < end && !platform::ActsOnCursor(*p); ++p) {
    out = PutGlyph(out, t.glyphs[*p]);
    *cell++ = platform::Cell{*p, attr};
  }
  outUsed_ += static_cast<size_t>(out - begin);
  return static_cast<size_t>(p - text);
}

void HtmlPage::WriteRow(int64_t index) {
  if (index > 0) Put("\n");
  const Row& row = RowAt(index);
  uint8_t shown = 7;  // the page's own colour at first
  unsigned char text[kCols];
  platform::Cell cells[kCols];  // where PutRun stores the cells again
  for (int k = 0; k < row.used;) {
    const uint8_t attr = row.cells[k].attr;
    size_t n = 0;
    for (; k < row.used && row.cells[k].attr == attr; ++k) text[n++] = row.cells[k].ch;
    PutRun(text, n, attr, shown, cells);  // cells hold no byte that acts on the cursor: all n go
  }
  if (shown != 7) Put(kCloseTag);
}

}  // namespace korvel
