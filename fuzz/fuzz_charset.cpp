// The translation for a caller whose terminal speaks UTF-8.
// - What he types: a decoding written here from the definition of UTF-8
//   (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF):
//   every character becomes its CP437 byte ('?' without one), every byte
//   that is not part of one stays as it came, in pieces of any size.
// - The way out and back: any CP437 text without codes, turned into UTF-8
//   for the caller in pieces of any size and read back as he would type it,
//   is the text itself.
// - The way out keeps ESC sequences and AVATAR codes, with their binary
//   arguments, as they are, in pieces of any size.
//
// Input: byte 0 the piece sizes' seed; the rest the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/bytes/cp437.h"
#include "platform/line/charset.h"
#include "platform/screen/console.h"

namespace {

using korvel::platform::Utf8Input;
using korvel::platform::Utf8Output;

using fuzz_check::Check;

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes a character has after its lead byte, and the range its first
// continuation byte must be in; 0 for a byte that starts none.
size_t Tail(unsigned char lead, unsigned char& lo, unsigned char& hi) {
  lo = 0x80;
  hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    return 2;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    return 3;
  }
  return 0;
}

uint8_t PcByte(char32_t cp) {
  for (int b = 128; b < 256; ++b)
    if (korvel::platform::Cp437ToUnicode(static_cast<uint8_t>(b)) == cp) return static_cast<uint8_t>(b);
  return '?';
}

// The whole input; a character the end cuts off is held back, not given.
std::string Decode(std::string_view s, std::string& held) {
  std::string out;
  held.clear();
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    unsigned char lo = 0, hi = 0;
    const size_t tail = Tail(lead, lo, hi);
    if (tail == 0) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= tail && i + k < s.size(); ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if (!Continuation(b) || (k == 1 && (b < lo || b > hi))) break;
    }
    if (k > tail) {
      char32_t cp = lead & (0x3F >> tail);
      for (size_t j = 1; j <= tail; ++j) cp = cp << 6 | (static_cast<unsigned char>(s[i + j]) & 0x3F);
      out.push_back(cp < 128 ? static_cast<char>(cp) : static_cast<char>(PcByte(cp)));
      i += tail + 1;
    } else if (i + k == s.size()) {
      held = std::string(s.substr(i));
      break;
    } else {
      out.append(s.substr(i, k));  // cut short: what came is no character
      i += k;
    }
  }
  return out;
}

// What goes out: text bytes above 127 as UTF-8, everything of a code as it is.
std::string Encode(std::string_view s) {
  std::string out;
  size_t raw = 0;  // bytes still to pass as they are
  bool csi = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (csi) {
      out.push_back(static_cast<char>(b));
      csi = !(b >= 0x40 && b <= 0x7E);
    } else if (raw > 0) {
      out.push_back(static_cast<char>(b));
      --raw;
    } else if (b == 27) {
      out.push_back(static_cast<char>(b));
      if (i + 1 < s.size()) {
        out.push_back(s[++i]);
        csi = s[i] == '[';
      }
    } else if (b == 22) {
      out.push_back(static_cast<char>(b));
      if (i + 1 < s.size()) {
        const unsigned char command = static_cast<unsigned char>(s[++i]);
        out.push_back(static_cast<char>(command));
        raw = command == 1 ? 1 : command == 8 ? 2 : 0;
      }
    } else if (b == 25) {
      out.push_back(static_cast<char>(b));
      raw = 2;
    } else if (b >= 128) {
      out += korvel::platform::Cp437ToUtf8(std::string_view(s.data() + i, 1));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

// Piece sizes from 1 to 7 drawn from a seed.
template <class Translator>
std::string InPieces(Translator& t, std::string_view s, uint8_t seed) {
  std::string out;
  uint32_t state = seed;
  for (size_t at = 0; at < s.size();) {
    state = state * 1103515245u + 12345u;
    const size_t length = 1 + (state >> 16) % 7;
    t.Translate(s.substr(at, length), out);
    at += length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t seed = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Typing.
  std::string held;
  const std::string want = Decode(bytes, held);
  Utf8Input input;
  std::string got = InPieces(input, bytes, seed);
  Check(got == want);
  // What was held back comes as it came once a byte of no character follows.
  input.Translate("\r", got);
  Check(got == want + held + "\r");

  // Out and back.
  std::string text(bytes);
  std::erase_if(text, [](char c) { return c == 27 || c == 22 || c == 25; });
  Utf8Output toCaller;
  const std::string sent = InPieces(toCaller, text, seed);
  Utf8Input fromCaller;
  std::string back;
  fromCaller.Translate(sent, back);
  Check(back == text);

  // Out, codes and all.
  Utf8Output out;
  Check(InPieces(out, bytes, seed) == Encode(bytes));
  return 0;
}
