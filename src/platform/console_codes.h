// The console's side of lines that already carry ANSI or AVATAR codes: the
// codes act on the console (colour, cursor, clearing), everything else is
// written at the cursor, so that the SysOp sees what the caller's terminal
// shows. The caller gets such lines as they stand; that is not done here.
#pragma once
#include <cstdint>
#include <string_view>

namespace korvel::platform {

// What the interpreter keeps between lines.
struct ConsoleCodeState {
  uint8_t attr = 7;   // the console's colour
  bool blink = false; // the last colour set blinks
  bool bold = false;  // ANSI high intensity is on
  uint8_t savedX = 1, savedY = 1;  // the cursor kept by ESC [s
};

// ESC "[" parameters and one of the final letters A B C D H J K f m s u; a
// code cut off by the end of the text does nothing.
void InterpretAnsi(std::string_view text, ConsoleCodeState& state);
// Form feed, 22 followed by a command (1 colour, 2 blink, 3-6 cursor steps,
// 7 clear to the end of the line, 8 position), 25 char count (repeat).
void InterpretAvatar(std::string_view text, ConsoleCodeState& state);

// Moves the console's cursor to column, row of its window, clamped to the
// 80 x 25 screen.
void ConsoleGotoClamped(int col, int row);

}  // namespace korvel::platform
