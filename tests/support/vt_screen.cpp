/*
 * Turns the door's CP437 bytes into UTF-8, has libvterm draw them and answers questions about the
 * resulting screen. Feed and FeedUtf8 write to the terminal; At and Row read its cells, and the
 * other text and search methods build on those two. Answers that arise while input is written
 * gather in replies_ until TakeReplies empties it. Without KORVEL_HAVE_VTERM, stubs replace the
 * methods that touch libvterm, while the helpers at the end serve both builds.
 */
#include "support/vt_screen.h"

#include <cstdint>

#ifdef KORVEL_HAVE_VTERM
#include <vterm.h>
#endif

namespace korvel::testing {

namespace {

// Unicode code points of CP437 0x80-0xFF.
constexpr char32_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Splits the code point into 6-bit groups behind a lead byte: 0x00E9 becomes C3 A9, 0x2588 becomes
// E2 96 88.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

#ifdef KORVEL_HAVE_VTERM
// ANSI colour numbers (0 black, 1 red, ... 7 white) to PC colours.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
#endif

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  // The byte must be unsigned: as a negative char, 0xDB would pass the test below and skip the
  // table. Here it reads entry 0x5B, the full block 0x2588.
  for (unsigned char b : bytes) {
    if (b < 0x80)
      out += static_cast<char>(b);
    else
      AppendUtf8(out, kHighHalf[b - 0x80]);
  }
  return out;
}

#ifdef KORVEL_HAVE_VTERM

bool VtScreen::Available() { return true; }

VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  // The callback holds this object's address, so the object must stay where it is for as long as
  // vt_ lives.
  vterm_output_set_callback(
      vt_, [](const char* bytes, size_t len, void* self) { static_cast<VtScreen*>(self)->replies_.append(bytes, len); },
      this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() {
  // This frees the screen layer too, so screen_ needs no call of its own.
  if (vt_) vterm_free(vt_);
}

void VtScreen::Feed(std::string_view cp437Bytes) {
  std::string utf8 = Cp437ToUtf8(cp437Bytes);
  vterm_input_write(vt_, utf8.data(), utf8.size());
}

void VtScreen::FeedUtf8(std::string_view utf8Bytes) { vterm_input_write(vt_, utf8Bytes.data(), utf8Bytes.size()); }

// Leaves replies_ alone: answers not yet taken survive a reset.
void VtScreen::Reset() { vterm_screen_reset(screen_, 1); }

Cell VtScreen::At(int r, int c) const {
  Cell cell;
  VTermScreenCell vc{};
  // A position outside the screen gives the default cell with empty Text, while an unwritten cell
  // on the screen gives a space.
  if (!vterm_screen_get_cell(screen_, VTermPos{r, c}, &vc)) return cell;
  cell.Text.clear();
  if (vc.chars[0] == 0) {
    cell.Text = " ";
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i) AppendUtf8(cell.Text, vc.chars[i]);
  }
  int fg = 7, bg = 0;
  if (VTERM_COLOR_IS_INDEXED(&vc.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&vc.fg)) {
    int idx = vc.fg.indexed.idx;
    // ANSI and PC numbering swap red and blue: index 1 gives 4, and bright index 9 gives 4 | 8 =
    // 12.
    fg = kAnsiToPc[idx & 7] | (idx >= 8 ? 8 : 0);
  }
  if (vc.attrs.bold) fg |= 8;
  if (VTERM_COLOR_IS_INDEXED(&vc.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&vc.bg)) bg = kAnsiToPc[vc.bg.indexed.idx & 7];
  // Swapping comes after bold, so the brightness moves too: bold white on blue, 15 on 1, becomes 1
  // on 15. The mask below then makes the background 7; unmasked, its top bit would land on the
  // blink bit in Attr().
  if (vc.attrs.reverse) std::swap(fg, bg);
  cell.Fg = fg;
  cell.Bg = bg & 7;
  cell.Blink = vc.attrs.blink;
  return cell;
}

std::string VtScreen::Row(int r) const {
  std::string out;
  // Byte length of the row up to its last non-blank cell. Gaps before that cell stay as spaces;
  // what follows is cut by the resize. CP437 byte 255 becomes U+00A0, which counts as text here
  // and is kept.
  size_t keep = 0;
  for (int c = 0; c < cols_; ++c) {
    VTermScreenCell vc{};
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &vc);
    if (vc.width == 0 && vc.chars[0] == 0 && c > 0) continue;  // right half of a wide glyph
    if (vc.chars[0] == 0) {
      out += ' ';
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i) AppendUtf8(out, vc.chars[i]);
      if (!(vc.chars[0] == ' ' && vc.chars[1] == 0)) keep = out.size();
    }
  }
  out.resize(keep);
  return out;
}

int VtScreen::CursorRow() const {
  VTermPos pos{};
  // Counted from 0, unlike the cursor position report, where the top row is 1.
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtScreen::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

#else  // no libvterm: Available() is false and the tests that need a screen skip

bool VtScreen::Available() { return false; }
VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {}
VtScreen::~VtScreen() = default;
void VtScreen::Feed(std::string_view) {}
void VtScreen::FeedUtf8(std::string_view) {}
void VtScreen::Reset() {}
Cell VtScreen::At(int, int) const { return Cell{" "}; }
std::string VtScreen::Row(int) const { return {}; }
int VtScreen::CursorRow() const { return -1; }
int VtScreen::CursorCol() const { return -1; }

#endif

std::string VtScreen::TakeReplies() {
  std::string replies;
  // The swap leaves replies_ empty, so no answer is handed out twice.
  replies.swap(replies_);
  return replies;
}

std::vector<std::string> VtScreen::AllRows() const {
  std::vector<std::string> rows;
  for (int r = 0; r < rows_; ++r) rows.push_back(Row(r));
  return rows;
}

std::string VtScreen::Text() const {
  // Only empty rows at the end are dropped. Text on rows 0 and 2 gives "A\n\nB", so a line's index
  // is still its screen row.
  std::vector<std::string> rows = AllRows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += '\n';
    out += rows[i];
  }
  return out;
}

// Searches trimmed rows one at a time: text that runs over a row's end, or ends in blanks at the
// end of a row, is not found.
int VtScreen::FindRow(std::string_view utf8) const {
  for (int r = 0; r < rows_; ++r)
    if (Row(r).find(utf8) != std::string::npos) return r;
  return -1;
}

int VtScreen::FindCol(int r, std::string_view utf8) const {
  // Columns count cells, so walk the row cell by cell.
  std::string row;
  // Needed because find() counts bytes: for a full block, a space and "A" this holds 0,0,0,1,2, so
  // "A" at byte 4 is in column 2.
  std::vector<int> colAt;  // byte offset -> column
  for (int c = 0; c < cols_; ++c) {
    Cell cell = At(r, c);
    for (size_t i = 0; i < cell.Text.size(); ++i) colAt.push_back(c);
    row += cell.Text;
  }
  size_t pos = row.find(utf8);
  if (pos == std::string::npos) return -1;
  return colAt[pos];
}

}  // namespace korvel::testing
