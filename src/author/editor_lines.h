// The text held by the line editor: its table of lines, how many lines it
// may use, and the line being typed; with the rules of the right margin and
// the colour in force at the end of a line.
//
// The text is lines 1 to CurrentLine - 1; CurrentLine is the line being
// typed. The last line of the table is never typed into: it stays empty so
// that the command prompt can always be reached there ("/" on an empty line),
// and the text holds at most MaxLines - 1 lines. A function that loads a
// text into the editor (EDIT) loads at most that many and starts the editor
// on the line after them. The function that runs the editor owns the text
// and hands it in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

inline constexpr int kEditorLineLimit = 200;   // lines of the table at most
inline constexpr size_t kEditorLineMax = 100;  // stored characters of a line
inline constexpr size_t kWrapCarryMax = 80;

struct EditorState {
  std::vector<std::string> Lines;  // EditorLines, from 1; [0] is not used
  int MaxLines = 0;
  int CurrentLine = 1;
  std::string WrapCarry;  // the words a wrap moved on, for the next line begun

  std::string& Line(int n) { return Lines[static_cast<size_t>(n)]; }
  const std::string& Line(int n) const { return Lines[static_cast<size_t>(n)]; }
  int LastLine() const { return CurrentLine - 1; }
  // The line being typed is the last of the table: no text fits any more.
  bool Full() const { return CurrentLine >= MaxLines; }
  // Line n can take typed text.
  bool Typable(int n) const { return n >= 1 && n < MaxLines; }

  // Makes the line table ready for one item: `count` empty lines (the
  // system always has room for all 200), the first line current.
  void Allocate(int count = kEditorLineLimit);
  void Release();
  // Empties the text: every line blank, typing at line 1, nothing carried.
  void Clear();

  // The colour at the end of line n: from cyan on black, every complete
  // pipe code of lines 1 to n in turn (n = 0 gives cyan).
  uint8_t LineEndColour(int n) const;
};

// The colour at the end of given lines, in order, from cyan on black.
uint8_t LinesEndColour(const std::string* lines, size_t count);
// The colour after the complete pipe codes of a text, from `colour` on.
uint8_t ColourAfter(uint8_t colour, std::string_view text);

// Where the cursor stands in a line: a position in its stored text, before
// a character that shows and after the colour codes in front of it (or at
// the end), so that what is typed there takes the colour that character
// shows in. Left and Right go one character that shows, Home to the first.
size_t CursorHome(std::string_view line);
size_t CursorLeft(std::string_view line, size_t at);
size_t CursorRight(std::string_view line, size_t at);
// A position moved on past the codes that stand at it.
size_t PastCodes(std::string_view line, size_t at);
// The screen column (from 0) of a position of the line.
int ShownColumn(std::string_view line, size_t at);

// The right margin: a line wraps once its visible width reaches 78 or its
// stored length 95.
bool AtMargin(std::string_view line);
// Where a line at the margin is cut: the (1-based) position of its last
// blank when that stands after position 70, so the words after it move on;
// 0 when the line breaks whole.
size_t WrapBlank(std::string_view line);

}  // namespace korvel
