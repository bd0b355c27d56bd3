// The line editor's text and the rules it is typed by.
#include "author/editor_lines.h"

#include <algorithm>

#include "present/substitutions.h"

namespace korvel {

namespace {

constexpr int kMarginWidth = 78;
constexpr size_t kMarginStored = 95;
constexpr size_t kCarryAfter = 70;

}  // namespace

void EditorState::Allocate(int count) {
  MaxLines = std::clamp(count, 0, kEditorLineLimit);
  // One line more than the table holds, so that the line being typed has a
  // place even when there is no table at all.
  Lines.assign(static_cast<size_t>(MaxLines) + 2, std::string());
  for (std::string& line : Lines) line.reserve(kEditorLineMax);
  CurrentLine = 1;
  WrapCarry.clear();
}

void EditorState::Clear() {
  for (std::string& line : Lines) line.clear();
  CurrentLine = 1;
  WrapCarry.clear();
}

void EditorState::Release() {
  Lines.clear();
  Lines.shrink_to_fit();
  MaxLines = 0;
  CurrentLine = 1;
  WrapCarry.clear();
}

uint8_t ColourAfter(uint8_t colour, std::string_view text) {
  int fg = colour % 16, bg = colour / 16;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (!IsPipeCode(text, i)) continue;
    const int value = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
    if (value < 16)
      fg = value;
    else
      bg = value - 16;
    i += 2;
  }
  return static_cast<uint8_t>(fg + 16 * bg);
}

uint8_t LinesEndColour(const std::string* lines, size_t count) {
  uint8_t colour = 3;
  for (size_t n = 0; n < count; ++n) colour = ColourAfter(colour, lines[n]);
  return colour;
}

size_t PastCodes(std::string_view line, size_t at) {
  while (IsPipeCode(line, at)) at += 3;
  return at;
}

size_t CursorHome(std::string_view line) { return PastCodes(line, 0); }

size_t CursorLeft(std::string_view line, size_t at) {
  size_t p = at;
  while (p >= 3 && IsPipeCode(line, p - 3)) p -= 3;
  // Codes cannot overlap, so what stands before them is one character.
  return p > 0 ? p - 1 : at;
}

size_t CursorRight(std::string_view line, size_t at) {
  return at < line.size() ? PastCodes(line, at + 1) : at;
}

int ShownColumn(std::string_view line, size_t at) { return VisibleLength(line.substr(0, std::min(at, line.size()))); }

uint8_t EditorState::LineEndColour(int n) const {
  const int last = std::min(n, static_cast<int>(Lines.size()) - 1);
  if (last < 1) return 3;
  return LinesEndColour(&Lines[1], static_cast<size_t>(last));
}

bool AtMargin(std::string_view line) {
  return line.size() >= kMarginStored || VisibleLength(line) >= kMarginWidth;
}

size_t WrapBlank(std::string_view line) {
  const size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos || blank + 1 <= kCarryAfter) return 0;
  return blank + 1;
}

}  // namespace korvel
