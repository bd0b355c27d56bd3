#include "present/justify.h"

#include <algorithm>

#include "present/substitutions.h"
#include "util/text.h"

namespace korvel {

std::string JustifyLine(std::string_view text, int width) {
  int blanks = static_cast<int>(std::count(text.begin(), text.end(), ' '));
  int visible = VisibleLength(text);
  if (visible == 0 || blanks == 0 || visible >= width) return std::string(text);

  std::string line;
  int per = (width - visible) / blanks;
  if (per >= 1) {
    for (char c : text) {
      if (c == ' ')
        line.append(1 + per, ' ');
      else
        line += c;
    }
    line = Cut(line);
  } else {
    line = text;
  }
  // A blank next to a blank never makes or breaks a pipe code, so each
  // insertion below adds exactly one visible character.
  int remaining = width - VisibleLength(line);

  // Cursors are 0-based positions here. They are not adjusted for
  // insertions made by the other side, so the right side can skip a gap.
  // A cursor that runs off its end of the line starts over at the other end:
  // the line holds at least one blank, so every turn ends with an insertion
  // and the loop ends after `remaining` turns, staying inside the line.
  long left = 0;
  long right = static_cast<long>(line.size()) - 1;
  bool leftTurn = true;
  while (remaining > 0 && line.size() < kMaxText) {
    long size = static_cast<long>(line.size());
    if (leftTurn) {
      if (left >= size) left = 0;
      if (line[left] == ' ') {
        line.insert(static_cast<size_t>(left), 1, ' ');
        --remaining;
        ++size;
        while (left < size && line[left] == ' ') ++left;
        leftTurn = false;
      }
      ++left;
    } else {
      if (right < 0 || right >= size) right = size - 1;
      if (line[right] == ' ') {
        line.insert(static_cast<size_t>(right), 1, ' ');
        --remaining;
        while (right >= 0 && line[right] == ' ') --right;
        leftTurn = true;
      }
      --right;
    }
  }
  return line;
}

}  // namespace korvel
