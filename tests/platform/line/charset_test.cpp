#include "platform/line/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::platform {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string from, to;
};

// The bytes through a fresh translator, in pieces cut at `cut` (0: whole).
template <class Translator>
std::string Through(const std::string& bytes, size_t cut = 0) {
  Translator t;
  std::string out;
  if (cut > 0) t.Translate(std::string_view(bytes).substr(0, cut), out);
  t.Translate(std::string_view(bytes).substr(cut), out);
  return out;
}
std::string Out(const std::string& cp437) { return Through<Utf8Output>(cp437); }
std::string In(const std::string& utf8) { return Through<Utf8Input>(utf8); }

const Case kOut[] = {
    {"text and line ends", "Hi!\r\n\b \b\a"s, "Hi!\r\n\b \b\a"s},
    {"box drawing and the end prompt", "\xC9\xCD\xBB \xFE \xC4"s, "\u2554\u2550\u2557 \u25A0 \u2500"s},
    {"an ANSI colour code", "\x1b[1;33;44m\xDB"s, "\x1b[1;33;44m\u2588"s},
    {"an AVATAR attribute above 127", "\x16\x01\x9E\xB0"s, "\x16\x01\x9E\u2591"s},
    {"AVATAR cursor and blink", "\x16\x08\x80\x81\x16\x02\xB1"s, "\x16\x08\x80\x81\x16\x02\u2592"s},
    {"AVATAR repeat", "\x19\xC4\x85\xC4"s, "\x19\xC4\x85\u2500"s},
    // Letters end codes: what comes after two of them is read afresh, so
    // they must not be taken for text while a code still holds them.
    {"a CSI whose parameters are above 127", "\x1b[\x80\xB0m\xB0"s, "\x1b[\x80\xB0m\u2591"s},
    {"letters as an AVATAR position", "\x16\x08" "AB\xB0"s, "\x16\x08" "AB\u2591"s},
    {"a letter as an AVATAR row, its column above 127", "\x16\x08" "A\xB0\xB0"s, "\x16\x08" "A\xB0\u2591"s},
    {"a letter repeated a letter's count", "\x19" "AB\xC4"s, "\x19" "AB\u2500"s},
    {"words and colours", "Caf\x82 \x1b[1;33mbr\x81\x1b[0m\xFA"s, "Caf\u00e9 \x1b[1;33mbr\u00fc\x1b[0m\u00b7"s},
};

TEST(Utf8OutputTest, TextIsTranslatedAndCodesStayAsTheyAre) {
  for (const Case& c : kOut) EXPECT_EQ(Out(c.from), c.to) << c.name;
}

const Case kIn[] = {
    {"plain keys", "ab\r\x7f"s, "ab\r\x7f"s},
    {"accented letters and a block", "\u00e9\u00c7\u2588"s, "\x82\x80\xDB"s},
    {"without a PC glyph", "\u20ac\U0001F600"s, "??"s},
    {"bytes that are no UTF-8 stay", "\x82x\xC3y"s, "\x82x\xC3y"s},
    // Forms UTF-8 does not have are no characters either: an ESC and a CR
    // in more bytes than they need, a surrogate, a code point past U+10FFFF.
    {"an overlong ESC", "\xE0\x80\x9B["s, "\xE0\x80\x9B["s},
    {"an overlong CR", "\xF0\x80\x80\x8D"s, "\xF0\x80\x80\x8D"s},
    {"a lead whose next byte makes it overlong", "\xE0\x8Ax"s, "\xE0\x8Ax"s},
    {"a surrogate", "\xED\xA0\x80"s, "\xED\xA0\x80"s},
    {"past U+10FFFF", "\xF4\x90\x80\x80"s, "\xF4\x90\x80\x80"s},
    {"the first and last code points of each length", "\xC2\x80\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"s, "????"s},
};

TEST(Utf8InputTest, KeysComeBackInThePcSet) {
  for (const Case& c : kIn) EXPECT_EQ(In(c.from), c.to) << c.name;
}

TEST(CharsetTest, SameResultWhereverAPieceEnds) {
  for (const Case& c : kOut)
    for (size_t cut = 1; cut < c.from.size(); ++cut)
      EXPECT_EQ(Through<Utf8Output>(c.from, cut), c.to) << c.name << " cut at " << cut;
  for (const Case& c : kIn)
    for (size_t cut = 1; cut < c.from.size(); ++cut)
      EXPECT_EQ(Through<Utf8Input>(c.from, cut), c.to) << c.name << " cut at " << cut;
}

TEST(CharsetTest, EveryPcGlyphGoesOutAndComesBack) {
  for (int b = 128; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(In(Out(byte)), byte) << b;
  }
}

}  // namespace
}  // namespace korvel::platform
