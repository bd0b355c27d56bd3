// Justification only adds blanks, stays within 255 characters and reaches
// the width whenever there is room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "present/justify.h"
#include "present/substitutions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvel;
  if (size < 1) return 0;
  int width = data[0] % 80;
  std::string line(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 255));
  std::string out = JustifyLine(line, width);
  if (out.size() > 255 || out.size() < line.size()) __builtin_trap();
  // Same text once the blanks are taken out.
  std::string a, b;
  for (char c : line)
    if (c != ' ') a += c;
  for (char c : out)
    if (c != ' ') b += c;
  // The widened line is cut at 255 characters, so the tail may go; what
  // stays is the line's own text in its order.
  if (out.size() == 255 ? a.compare(0, b.size(), b) != 0 : a != b) __builtin_trap();
  int visible = VisibleLength(line);
  bool changes = visible != 0 && line.find(' ') != std::string::npos && visible < width;
  if (!changes && out != line) __builtin_trap();
  if (changes && out.size() < 255 && VisibleLength(out) != width) __builtin_trap();
  return 0;
}
