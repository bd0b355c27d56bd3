// The door's text for a caller whose terminal speaks UTF-8. The door works
// in the PC character set (CP437); on the way out every text byte above 127
// becomes its UTF-8 form, while control bytes, ANSI escape sequences and
// AVATAR codes (whose arguments are binary: an attribute, a row and column,
// a repeated character and its count) go as they are; on the way in the
// caller's UTF-8 becomes CP437 again, a character without a PC glyph
// becoming "?", and bytes that are no UTF-8 (a terminal that sends CP437
// after all, or a form UTF-8 does not have: overlong, a surrogate, past
// U+10FFFF) staying as they came. Both sides keep their state across
// pieces, so a sequence may be split anywhere.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes/byte_buffer.h"
#include "platform/codes/code_reader.h"
#include "platform/codes/code_tables.h"

namespace korvel::platform {

// What is a code and what is text is what the caller's terminal takes
// for one (platform/codes/code_tables.h: kCallerTerminal). Only a byte
// above 127 changes, so the rest (codes and text below 128) is copied in
// runs as long as the piece has them, straight to where it goes (the
// line's queue); the reader reads only as much as it takes to tell whether
// such a byte is text (see charset.cpp).
class Utf8Output {
 public:
  void Translate(std::string_view cp437, ByteBuffer& out);
  void Translate(std::string_view cp437, std::string& out);
  void Reset() { codes_.Reset(); }

 private:
  // Writes the piece's UTF-8 at `to` (room for three bytes a byte); returns
  // where it ends.
  char* TranslateTo(std::string_view piece, char* to);
  codes::Reader codes_{codes::kCallerTerminal};
};

class Utf8Input {
 public:
  void Translate(std::string_view utf8, std::string& out);
  void Reset() { have_ = need_ = 0; }

 private:
  char raw_[4] = {};    // the bytes of the character being read
  uint8_t have_ = 0;    // how many of them came
  uint8_t need_ = 0;    // how many it has in all
};

}  // namespace korvel::platform
