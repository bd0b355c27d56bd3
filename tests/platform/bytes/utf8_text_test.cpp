// Text from Linux into CP437: which texts are UTF-8, and what each kind of
// character becomes.
#include "platform/bytes/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bytes/cp437.h"

namespace korvel::platform {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string in;
  std::string out;      // CP437
  bool converted;
  size_t replaced;
};

const Case kCases[] = {
    {"plain ASCII needs nothing", "Harbour News\r\n", "Harbour News\r\n", false, 0},
    {"letters CP437 has", "Caf\u00e9 \u00fc\u00f1\u00df \u00c7", "Caf\x82 \x81\xA4\xE1 \x80", true, 0},
    {"box drawing and blocks", "\u2554\u2550\u2557\u2591\u2588", "\xC9\xCD\xBB\xB0\xDB", true, 0},
    {"Greek and maths signs", "\u03b1\u00b1\u2264\u221e", "\xE0\xF1\xF3\xEC", true, 0},
    {"the issue's line", "Caf\u00e9 opens \u2014 10 \u20ac a cup", "Caf\x82 opens - 10 EUR a cup", true, 2},
    {"quotes", "\u201cHi\u201d \u2018x\u2019 \u201elow\u201f \u201ay\u201b", "\"Hi\" 'x' \"low\" 'y'", true, 8},
    {"dashes and the ellipsis", "a\u2010b\u2011c\u2012d\u2013e\u2014f\u2015g\u2026", "a-b-c-d-e-f-g...", true, 7},
    {"no-break space", "10\u00a0km", "10 km", true, 1},
    {"others become a question mark", "\u4e2d \U0001F600 \u2122 \u0085", "? ? ? ?", true, 4},
    // The screen symbols of control bytes are never made controls.
    {"symbols of control bytes", "\u263a\u2190\u2302", "???", true, 3},
    {"a byte order mark at the start goes", "\xEF\xBB\xBFHi \u00e9", "Hi \x82", true, 0},
    {"one further on is a character", "Hi\xEF\xBB\xBF \u00e9", "Hi? \x82", true, 1},
    {"CP437 letters", "Caf\x82 \x81", "Caf\x82 \x81", false, 0},
    {"CP437 box drawing", "\xC9\xCD\xBB\xBA\xC8\xBC", "\xC9\xCD\xBB\xBA\xC8\xBC", false, 0},
    {"UTF-8 beside a CP437 byte", "\u00e9 \x82", "\xC3\xA9 \x82", false, 0},
    {"an overlong form", "a\xC0\xAF", "a\xC0\xAF", false, 0},
    {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80", false, 0},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", false, 0},
    {"cut short at the end", "abc \u00e9\xC3", "abc \xC3\xA9\xC3", false, 0},
    {"a lone continuation byte", "a\x80 \u00e9", "a\x80 \xC3\xA9", false, 0},
};

TEST(Utf8TextTest, ConvertsUtf8TextAndKeepsEveryOther) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsUtf8Text(c.in), c.converted);
    const PcText text = ToPcText(c.in);
    EXPECT_EQ(text.bytes, c.out);
    EXPECT_EQ(text.converted, c.converted);
    EXPECT_EQ(text.replaced, c.replaced);
  }
}

// Every glyph of the upper half comes back as its byte, but the no-break
// space (255), which becomes a blank.
TEST(Utf8TextTest, TheUpperHalfInUtf8ComesBackAsItsBytes) {
  std::string pc;
  for (int b = 128; b < 255; ++b) pc.push_back(static_cast<char>(b));
  const PcText text = ToPcText(Cp437ToUtf8(pc + "\xFF"));
  EXPECT_EQ(text.bytes, pc + " ");
  EXPECT_EQ(text.replaced, 1u);
  // And the bytes themselves, a CP437 file, stay as they are.
  EXPECT_FALSE(ToPcText(pc + "\xFF").converted);
  EXPECT_EQ(ToPcText(pc + "\xFF").bytes, pc + "\xFF");
}

}  // namespace
}  // namespace korvel::platform
