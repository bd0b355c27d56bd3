// The caller's screen the end-to-end tests read: CP437 glyphs and PC colours
// must come out of libvterm as the caller's terminal shows them, or every
// screen check above would test the harness instead of the door. And the
// scratch directories every test works in must be its own and go with it.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/scratch_dir.h"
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

// TMPDIR as a test found it, put back when the test ends.
class SavedTmpdir {
 public:
  SavedTmpdir() {
    if (const char* tmp = std::getenv("TMPDIR")) saved_ = tmp;
  }
  ~SavedTmpdir() {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ScratchDirectory, EachIsNewUnderTmpdirAndGoesWithWhatItHolds) {
  if (std::getenv("KORVEL_KEEP_TMP") != nullptr) GTEST_SKIP() << "KORVEL_KEEP_TMP keeps scratch directories";
  namespace fs = std::filesystem;
  ScratchDir outer("harness");
  SavedTmpdir saved;
  setenv("TMPDIR", (outer.Path() + "/").c_str(), 1);
  std::string first;
  {
    ScratchDir a("case"), b("case");
    EXPECT_EQ(a.Path().rfind(outer.Path() + "/korvel-case-", 0), 0u) << a.Path();
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_TRUE(fs::is_directory(a.Path()));
    EXPECT_TRUE(fs::is_empty(a.Path()));
    fs::create_directories(a.Path() + "/sub/deeper");
    std::ofstream(a.Path() + "/sub/deeper/file") << "bytes";
    first = a.Path();
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_empty(outer.Path())) << "both removed";

  setenv("TMPDIR", (outer.Path() + "/missing").c_str(), 1);
  EXPECT_THROW(ScratchDir("case"), std::runtime_error);
}

}  // namespace
}  // namespace korvel::testing
