// The PC character set against the system's own CP437 converter.
#include "platform/bytes/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace korvel::platform {
namespace {

TEST(Cp437Test, UpperHalfMatchesTheSystemCodePage) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
  for (int b = 128; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    // iconv advances ip and op and lowers il and ol, so each byte needs them set anew; op - out is
    // then the length written, 2 for 0x82 (C3 A9).
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(b))), std::string(out, op - out)) << b;
  }
  iconv_close(cd);
}

// Byte 0x1B is a left arrow from Cp437ToUnicode, yet Cp437ToUtf8 leaves it as ESC, like CR and LF.
TEST(Cp437Test, ControlBytesHaveScreenGlyphsButTextKeepsThem) {
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(0x1B), U'\u2190');
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUtf8("a\r\n\x1b\xC4"), "a\r\n\x1b\u2500");
}

}  // namespace
}  // namespace korvel::platform
