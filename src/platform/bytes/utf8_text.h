// Text that comes into the door from Linux (a file written in an editor, a
// command line, a setting), where UTF-8 is the rule, made the PC text the
// door keeps and shows (CP437). A text is taken for UTF-8 only when every
// byte of it is part of a character in the form UTF-8 gives it and one
// character at least has more than one byte: plain ASCII needs nothing,
// and a CP437 text with bytes above 127 is hardly ever valid UTF-8, so old
// files are kept byte for byte.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::platform {

// The length of the UTF-8 character at p (n bytes left), 0 when none starts
// there: overlong forms, surrogates and code points past U+10FFFF are none.
size_t Utf8CharLength(const unsigned char* p, size_t n);

// Whether the bytes are valid UTF-8 holding at least one character of more
// than one byte.
bool IsUtf8Text(std::string_view bytes);

struct PcText {
  std::string bytes;        // CP437
  bool converted = false;   // the text was UTF-8 and has been converted
  size_t replaced = 0;      // characters that CP437 has no byte for
};

// The text as CP437. UTF-8 text (IsUtf8Text) is converted character by
// character: one that CP437 has becomes its byte; typographic quotes,
// dashes, the ellipsis and the no-break space their ASCII forms; the euro
// sign "EUR"; any other "?" (these three kinds count as replaced). A byte
// order mark at the start is dropped. Any other text is kept as it is.
PcText ToPcText(std::string_view bytes);

}  // namespace korvel::platform
