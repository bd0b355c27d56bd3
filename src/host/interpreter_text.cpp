#include "host/interpreter_text.h"

#include <string_view>

namespace korvel {

namespace {

// The letters of the PC character set above 127: the accented Latin
// letters (0x80-0x9A, 0xA0-0xA5), the florin sign's f, the ordinal a and o,
// and the Greek letters of the maths block (0xE0-0xEB, 0xED, 0xEE).
bool IsCp437Letter(unsigned char byte) {
  return (byte >= 0x80 && byte <= 0x9A) || byte == 0x9F || (byte >= 0xA0 && byte <= 0xA7) ||
         (byte >= 0xE0 && byte <= 0xEB) || byte == 0xED || byte == 0xEE;
}

}  // namespace

bool StaysForInterpreter(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  if (byte >= 0x80) return IsCp437Letter(byte);
  return std::string_view(" .,-_:@+=/").find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string InterpreterSafe(std::string_view callerText) {
  std::string out(callerText);
  for (char& c : out)
    if (!StaysForInterpreter(static_cast<unsigned char>(c))) c = '_';
  return out;
}

}  // namespace korvel
