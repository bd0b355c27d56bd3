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

uint8_t LinesEndColour(const std::string* lines, size_t count) {
  int fg = 3, bg = 0;
  for (size_t n = 0; n < count; ++n) {
    const std::string& line = lines[n];
    for (size_t i = 0; i + 2 < line.size(); ++i) {
      if (!IsPipeCode(line, i)) continue;
      const int value = (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
      if (value < 16)
        fg = value;
      else
        bg = value - 16;
      i += 2;
    }
  }
  return static_cast<uint8_t>(fg + 16 * bg);
}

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
