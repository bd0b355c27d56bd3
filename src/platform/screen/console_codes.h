// Lines that already carry ANSI or AVATAR codes, interpreted on a screen of
// 80 columns and 25 rows: the codes act on it (colour, cursor, clearing),
// everything else is written at the cursor. The console is one such screen,
// so that the SysOp sees what the caller's terminal shows (the caller gets
// such lines as they stand; that is not done here); a page that shows a
// display file the same way is another.
#pragma once
#include <cstdint>
#include <string_view>

namespace korvel::platform {

// What the interpreter keeps between lines.
struct CodeState {
  uint8_t attr = 7;   // the colour text is written in
  bool blink = false; // the last colour set blinks
  bool bold = false;  // ANSI high intensity is on
  uint8_t savedX = 1, savedY = 1;  // the cursor kept by ESC [s
};

// What the codes act on. Positions are 1-based columns and rows of the
// screen; the interpreter keeps them inside 80 x 25.
class CodeScreen {
 public:
  // Text at the cursor in `attr`; CR, LF, BS and BEL act, every other byte
  // is a glyph.
  virtual void Write(std::string_view text, uint8_t attr) = 0;
  // A colour code was met: `attr` is the colour from now on.
  virtual void SetAttr(uint8_t attr) = 0;
  virtual int CursorX() const = 0;
  virtual int CursorY() const = 0;
  virtual void Goto(int col, int row) = 0;
  // The whole screen, and the cursor's line from the cursor on, cleared in
  // `attr`.
  virtual void Clear(uint8_t attr) = 0;
  virtual void ClearToEol(uint8_t attr) = 0;

 protected:
  ~CodeScreen() = default;
};

// The console's screen model as the screen the codes act on.
CodeScreen& ConsoleScreen();

// The codes are found by the reader of terminal codes with the tables
// kAnsiLine and kAvatarLine (platform/codes/code_tables.h). ANSI: ESC "["
// parameters and one of the final letters A B C D H J K f m s u.
void InterpretAnsi(std::string_view text, CodeState& state, CodeScreen& screen);
// AVATAR: form feed, 22 followed by a command (1 colour, 2 blink, 3-6
// cursor steps, 7 clear to the end of the line, 8 position), 25 char count
// (repeat).
void InterpretAvatar(std::string_view text, CodeState& state, CodeScreen& screen);

// Moves the console's cursor to column, row of its window, clamped to the
// 80 x 25 screen.
void ConsoleGotoClamped(int col, int row);

}  // namespace korvel::platform
