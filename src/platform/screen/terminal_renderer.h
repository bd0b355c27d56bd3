// Shows the text screen model on an ANSI terminal: the first paint draws every
// cell, later paints only the cells that changed, in runs, with a cursor move
// per run and a colour change only where the attribute changes. Keeps a copy
// of what the terminal shows. Produces bytes; the console writes them.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/screen/text_screen.h"

namespace korvel::platform {

class TerminalRenderer {
 public:
  // The next paint clears the terminal and draws everything.
  void Invalidate() { valid_ = false; }
  // Appends to `out` what brings a terminal of rows x cols (the model is
  // clipped to it) from what it shows to the model, cursor included.
  void Paint(const TextScreen& screen, int rows, int cols, std::string& out);
  // Colour of an attribute as one SGR sequence (PC colours, bright = bold).
  static void AppendSgr(uint8_t attr, std::string& out);

 private:
  static void AppendCup(int row, int col, std::string& out);
  void PutCell(const Cell& cell, std::string& out);

  std::array<Cell, TextScreen::kCols * TextScreen::kRows> shown_{};
  bool valid_ = false;
  int rows_ = 0, cols_ = 0;   // visible size at the last paint
  int termRow_ = 0, termCol_ = 0;  // terminal cursor, 0 = unknown
  int termAttr_ = -1;              // terminal colour, -1 = unknown
};

}  // namespace korvel::platform
