// The caller's screen the end-to-end tests read: CP437 glyphs and PC colours
// must come out of libvterm as the caller's terminal shows them, or every
// screen check above would test the harness instead of the door.
#include <gtest/gtest.h>

#include "support/vt_screen.h"

namespace korvel::testing {
namespace {

TEST(CallerScreen, Cp437GlyphsBecomeUnicode) {
  EXPECT_EQ(Cp437ToUtf8("A\xC9\xCD\xBB\xB3\xFE\xF9\xB0\xDC"), "A╔═╗│■∙░▄");
  EXPECT_EQ(Cp437ToUtf8("\x1b[2J\r\n"), "\x1b[2J\r\n");  // controls pass unchanged
}

TEST(CallerScreen, AnsiColoursReadBackAsPcAttributes) {
  if (!VtScreen::Available()) GTEST_SKIP() << "built without libvterm";
  VtScreen s;
  s.Feed("\x1b[0;36;40mc\x1b[1;33;44mY\x1b[41;5mB\x1b[0;0;40mg\x1b[1;30;40md\r\n\xC9\xCD\xBB");
  EXPECT_EQ(s.At(0, 0).Attr(), 0x03);
  EXPECT_EQ(s.At(0, 1).Attr(), 0x1E);
  EXPECT_EQ(s.At(0, 2).Attr(), 0xCE);
  EXPECT_EQ(s.At(0, 3).Attr(), 0x07);
  EXPECT_EQ(s.At(0, 4).Attr(), 0x08);
  EXPECT_EQ(s.Row(0), "cYBgd");
  EXPECT_EQ(s.Row(1), "╔═╗");
  EXPECT_EQ(s.FindCol(1, "═"), 1);
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 3);
}

}  // namespace
}  // namespace korvel::testing
