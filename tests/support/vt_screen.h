// What a caller's ANSI terminal shows: an 80x25 libvterm screen fed with the
// bytes the door sent. The door speaks CP437; libvterm reads UTF-8, so bytes
// above 127 are translated before feeding (control bytes pass unchanged).
//
// A screen made for UTF-8 takes the bytes as they come, as a UTF-8 terminal
// does (FeedUtf8). Either answers what a terminal answers (a cursor
// position report): TakeReplies hands the answers over for sending back.
//
// Known limits of libvterm: ESC[s is taken as a margin command and ESC[u is
// ignored, and AVATAR codes mean nothing to it, so cursor save/restore and
// AVATAR output are checked on the bytes instead.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace korvel::testing {

// UTF-8 text of CP437 bytes; bytes 0-127 stay as they are.
std::string Cp437ToUtf8(std::string_view bytes);

// One screen cell in PC terms: foreground 0-15 (bold lifts 0-7 to 8-15),
// background 0-7, blink.
struct Cell {
  std::string Text;  // UTF-8 of the character, " " for an empty cell
  int Fg = 7;
  int Bg = 0;
  bool Blink = false;
  int Attr() const { return (Blink ? 0x80 : 0) | (Bg << 4) | Fg; }
};

class VtScreen {
 public:
  static bool Available();  // built with libvterm

  explicit VtScreen(int rows = 25, int cols = 80);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void Feed(std::string_view cp437Bytes);
  void FeedUtf8(std::string_view utf8Bytes);
  // What the terminal has answered since the last call.
  std::string TakeReplies();
  void Reset();

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  // Row r (0-based) as UTF-8 with trailing blanks removed.
  std::string Row(int r) const;
  std::vector<std::string> AllRows() const;
  // All rows joined by "\n", trailing empty rows left out.
  std::string Text() const;
  // First row holding the text, -1 when none.
  int FindRow(std::string_view utf8) const;
  // Column (0-based) of the text in row r, -1 when absent.
  int FindCol(int r, std::string_view utf8) const;
  Cell At(int r, int c) const;
  int CursorRow() const;
  int CursorCol() const;

 private:
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string replies_;
};

}  // namespace korvel::testing
