/*
 * Tells UTF-8 from other text by a strict check and rewrites it as CP437. ToPcText has IsUtf8Text
 * check the whole text before it decodes anything, so one malformed byte anywhere leaves the text
 * unchanged. Both loops step by Utf8CharLength, whose checks CodePoint relies on, having none of
 * its own.
 */
#include "platform/bytes/utf8_text.h"

#include <cstdint>

#include "platform/bytes/cp437.h"

namespace korvel::platform {

namespace {

constexpr char32_t kByteOrderMark = 0xFEFF;

char32_t CodePoint(const unsigned char* p, size_t length) {
  if (length == 1) return p[0];
  // The shift leaves the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4. C3
  // A9 gives 3 << 6 | 0x29 = 0xE9.
  char32_t cp = p[0] & (0x7Fu >> length);
  for (size_t k = 1; k < length; ++k) cp = cp << 6 | (p[k] & 0x3Fu);
  return cp;
}

// The ASCII form of a character of typesetting, empty for any other. The
// no-break space is one although CP437 has it (255): on the PC it is a
// blank that no search or editor tells from the others.
std::string_view AsciiForm(char32_t cp) {
  switch (cp) {
    case 0x00A0: return " ";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: return "-";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: return "\"";
    case 0x2026: return "...";
    case 0x20AC: return "EUR";
    default: return {};
  }
}

}  // namespace

// Reads p[0] before looking at n, so n must be at least 1.
size_t Utf8CharLength(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // E0 80 to E0 9F would be overlong; ED A0 and up would be surrogates.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first, so a character cut off at the end is refused without reading past
  // it.
  if (n < length || p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  return length;
}

bool IsUtf8Text(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  bool wide = false;
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t length = Utf8CharLength(p + i, n - i);
    if (length == 0) return false;
    wide = true;
    i += length;
  }
  return wide;
}

PcText ToPcText(std::string_view bytes) {
  PcText text;
  if (!IsUtf8Text(bytes)) {
    text.bytes.assign(bytes);
    return text;
  }
  text.converted = true;
  // Enough for the whole result: even "..." and "EUR" replace three UTF-8 bytes each.
  text.bytes.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      text.bytes.push_back(static_cast<char>(p[i++]));
      continue;
    }
    // Never 0 here, as IsUtf8Text has passed the same bytes; a 0 would stop the loop from
    // advancing.
    const size_t length = Utf8CharLength(p + i, n - i);
    const char32_t cp = CodePoint(p + i, length);
    const bool first = i == 0;
    i += length;
    if (cp == kByteOrderMark && first) continue;  // a mark of the file, not a character
    // Asked before the CP437 lookup, so that a no-break space becomes 32 and not 255.
    if (const std::string_view ascii = AsciiForm(cp); !ascii.empty()) {
      text.bytes.append(ascii);
      ++text.replaced;
      continue;
    }
    const uint8_t pc = UnicodeToCp437(cp);
    text.bytes.push_back(static_cast<char>(pc));
    // A question mark typed in the text took the ASCII branch above and is not counted.
    if (pc == '?') ++text.replaced;
  }
  return text;
}

}  // namespace korvel::platform
