// The reader of terminal codes on any bytes, with each of its tables: every
// byte is handed on once and in its order (as text, in a code, or in a code
// the line's end dropped), and bytes read in up to three pieces come out as
// the same text, codes and dropped codes as read whole.
//
// Input: byte 0 the table (mod 3), bytes 1 and 2 where the pieces are cut,
// the rest the bytes read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codes/code_reader.h"
#include "platform/codes/code_tables.h"

namespace {

using korvel::platform::codes::Reader;
using korvel::platform::codes::Table;

// The bytes as read, each marked t (text), c (in a code) or d (dropped),
// and "|" after the end of each code.
struct Marks {
  std::string bytes, marks;
  size_t codeFrom = 0;  // where the code being handed on began in marks
  void Put(std::string_view run, char mark) {
    bytes.append(run);
    marks.append(run.size(), mark);
  }
  void Text(std::string_view run) {
    Put(run, 't');
    codeFrom = marks.size();
  }
  void Code(std::string_view code) {
    Put(code, 'c');
    marks += '|';
    bytes += '|';
    codeFrom = marks.size();
  }
  void CodePart(std::string_view part, bool end) {
    Put(part, 'c');
    if (end) {
      marks += '|';
      bytes += '|';
      codeFrom = marks.size();
    }
  }
  void Dropped() {
    for (size_t k = codeFrom; k < marks.size(); ++k) marks[k] = 'd';
    codeFrom = marks.size();
  }
};

Marks Read(const Table& table, bool byLine, std::string_view bytes, size_t cut1, size_t cut2) {
  Marks marks;
  Reader reader(table);
  if (cut1 == 0 && cut2 == 0 && byLine) {
    reader.ReadLine(bytes, marks);
    return marks;
  }
  reader.Read(bytes.substr(0, cut1), marks);
  reader.Read(bytes.substr(cut1, cut2 - cut1), marks);
  reader.Read(bytes.substr(cut2), marks);
  if (byLine) reader.End(marks);
  return marks;
}

std::string Unmarked(const Marks& m) {
  std::string bytes;
  for (size_t k = 0; k < m.bytes.size(); ++k)
    if (m.marks[k] != '|') bytes += m.bytes[k];
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvel::platform::codes;
  if (size < 3) return 0;
  const Table* const tables[] = {&kAnsiLine, &kAvatarLine, &kCallerTerminal};
  const int which = data[0] % 3;
  const bool byLine = which != 2;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t cut1 = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);
  size_t cut2 = bytes.empty() ? 0 : data[2] % (bytes.size() + 1);
  if (cut1 > cut2) std::swap(cut1, cut2);
  const Marks whole = Read(*tables[which], byLine, bytes, 0, 0);
  if (Unmarked(whole) != bytes) __builtin_trap();
  const Marks pieces = Read(*tables[which], byLine, bytes, cut1, cut2);
  if (pieces.bytes != whole.bytes || pieces.marks != whole.marks) __builtin_trap();
  return 0;
}
