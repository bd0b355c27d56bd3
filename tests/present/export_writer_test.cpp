// Colour codes written into the export file in each emulation.
#include "present/export_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvel {
namespace {

namespace fs = std::filesystem;

class ExportBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvel-export-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    Export().Close();
    fs::remove_all(dir_);
  }
  // Writes with `emulation` through `write`, returns the file's bytes.
  template <typename F>
  std::string Written(uint8_t emulation, F write) {
    std::string path = dir_ + "/OUT";
    ExportWriter& out = Export();
    out.SetEmulation(emulation);
    EXPECT_EQ(out.Create(path), 0);
    write(out);
    out.Close();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

constexpr uint8_t kTty = 0, kAnsi = 1, kAvatar = 2;

TEST_F(ExportBytes, PipeLines) {
  struct Case {
    uint8_t emulation;
    const char* text;
    int newlines;
    std::string expected;
  };
  const Case cases[] = {
      {kAnsi, "|12Hello", 0, "\x1B[1;31;40mHello"},
      {kTty, "|12Hello|16", 1, "Hello\r\n"},
      {kAvatar, "|12Hello", 0, std::string("\x16\x01\x0CHello", 8)},
      // The foreground part comes every time, also when unchanged.
      {kAnsi, "|07|07", 0, "\x1B[0;40m\x1B[0;40m"},
      {kAnsi, "|17x", 0, "\x1B[0;30;44mx"},
      {kAnsi, "|14|17", 0, "\x1B[1;33;40m\x1B[1;33;44m"},
      // |24 lands on attribute 128: not blinking, background 8 has no part;
      // the next foreground then carries background 8 into the blink bit.
      {kAnsi, "|24|05", 0, "\x1B[0;30;m\x1B[0;35;40;5m"},
      {kAvatar, "|28", 0, std::string("\x16\x01\x40\x16\x02", 5)},
      // Not codes: written as they stand.
      {kAnsi, "|3x|x1 a|", 2, "|3x|x1 a|\r\n\r\n"},
      {kAnsi, "|3|09", 0, "|3\x1B[1;34;40m"},
      {kTty, "", 3, "\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.emulation, [&](ExportWriter& w) { w.PipeLine(c.text, c.newlines); }),
              c.expected)
        << c.text << " in emulation " << int(c.emulation);
  }
}

TEST_F(ExportBytes, BlinkingAttributes) {
  // After a blinking attribute the next one resets with "0;" first.
  EXPECT_EQ(Written(kAnsi,
                    [](ExportWriter& w) {
                      w.Attr(0x9E);
                      w.PipeLine("|12", 0);
                      w.PipeLine("|12", 0);
                    }),
            "\x1B[1;33;44;5m\x1B[0;1;31;44m\x1B[1;31;44m");
  EXPECT_EQ(Written(kAvatar, [](ExportWriter& w) { w.Attr(0x9E); }),
            std::string("\x16\x01\x1E\x16\x02", 5));
  // The colour halves are recorded without the blink bit.
  Written(kAnsi, [](ExportWriter& w) {
    w.Attr(0x9E);
    EXPECT_EQ(w.CurrentFg(), 14);
    EXPECT_EQ(w.CurrentBg(), 1);
  });
  // TTY records nothing.
  Written(kTty, [](ExportWriter& w) {
    w.Attr(0x1E);
    EXPECT_EQ(w.CurrentAttr(), 0);
  });
}

TEST_F(ExportBytes, NewFileStartsFromBlack) {
  Written(kAnsi, [](ExportWriter& w) { w.PipeLine("|28", 0); });
  EXPECT_EQ(Written(kAnsi, [](ExportWriter& w) { w.PipeLine("|12", 0); }), "\x1B[1;31;40m");
}

TEST_F(ExportBytes, FixedLinesWriteWhatPlainLinesWrite) {
  // Texts whose codes depend on the colour they start in, written from
  // several start colours (blinking among them) and repeated, must give the
  // same bytes and leave the same colour either way.
  const char* const texts[] = {"|05x|20y", "|17|14art", "plain", "|03-> |11"};
  const uint8_t starts[] = {0x07, 0x1E, 0x9E, 0x1E, 0x40, 0x07};
  for (uint8_t emulation : {kTty, kAnsi, kAvatar}) {
    auto run = [&](bool fixed) {
      std::string colours;
      std::string bytes = Written(emulation, [&](ExportWriter& w) {
        for (uint8_t start : starts) {
          w.Attr(start);
          for (const char* text : texts) {
            if (fixed)
              w.FixedPipeLine(text, 1);
            else
              w.PipeLine(text, 1);
            colours += static_cast<char>(w.CurrentAttr());
          }
        }
      });
      return bytes + '/' + colours;
    };
    EXPECT_EQ(run(true), run(false)) << "emulation " << int(emulation);
  }
}

TEST_F(ExportBytes, LargeOutputArrivesWhole) {
  // Several megabytes cross the writer's blocks; every byte must land in
  // order, the tail included at Close.
  std::string expected;
  std::string written = Written(kAnsi, [&](ExportWriter& w) {
    for (int n = 0; n < 60000; ++n) {
      std::string number = std::to_string(n);
      w.PipeLine("|12line " + number + std::string(static_cast<size_t>(n % 53), '.'), 1);
      w.Write(number);
      expected += "\x1B[1;31;40mline " + number + std::string(static_cast<size_t>(n % 53), '.') +
                  "\r\n" + number;
    }
  });
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

}  // namespace
}  // namespace korvel
