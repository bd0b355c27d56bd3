// Colour codes written into the export file in each emulation.
#include "present/export_writer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

class ExportBytes : public ::testing::Test {
 protected:
  void TearDown() override {
    writer_.Close();
  }
  // Writes with `emulation` through `write`, returns the file's bytes.
  template <typename F>
  std::string Written(uint8_t emulation, F write) {
    std::string path = dir_ + "/OUT";
    ExportWriter& out = writer_;
    out.SetEmulation(emulation);
    EXPECT_EQ(out.Create(path), 0);
    write(out);
    out.Close();
    return Read(path);
  }
  // The same as a web page.
  template <typename F>
  std::string WrittenAsPage(F write) {
    std::string path = dir_ + "/PAGE";
    ExportWriter& out = writer_;
    out.SetHtml("T");
    EXPECT_EQ(out.Create(path), 0);
    write(out);
    out.Close();
    return Read(path);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::ScratchDir scratch_{"export"};
  const std::string dir_ = scratch_.Path();
  ExportWriter writer_;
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

TEST_F(ExportBytes, InMemoryTheExportIsKeptUntilTaken) {
  // Megabytes beyond the writer's block stay whole until taken; what is
  // taken is gone from what comes after.
  auto write = [](ExportWriter& w, int from, int to) {
    for (int n = from; n < to; ++n) {
      w.PipeLine("|12line " + std::to_string(n) + std::string(static_cast<size_t>(n % 53), '.'), 1);
      w.Write(std::to_string(n));
    }
  };
  const std::string file = Written(kAnsi, [&](ExportWriter& w) { write(w, 0, 60000); });
  ExportWriter& out = writer_;
  out.SetEmulation(kAnsi);
  out.CreateInMemory();
  write(out, 0, 50000);
  std::string taken(out.Written());
  out.TakenWritten();
  write(out, 50000, 60000);
  taken += out.Written();
  out.Close();
  EXPECT_EQ(taken.size(), file.size());
  EXPECT_TRUE(taken == file);

  // In the HTML form the page's rows come as they are final: those a clear
  // moved off the screen, as the page of the same export's bytes has them.
  auto items = [](ExportWriter& w, const std::function<void(int)>& itemDone) {
    for (int item = 0; item < 3; ++item) {
      w.PipeLine("|1" + std::to_string(item) + "Item " + std::to_string(item), 1);
      w.Write("\x1B[2J\n");
      itemDone(item);
    }
  };
  HtmlPage page("T");
  page.Feed(Written(kAnsi, [&](ExportWriter& w) { items(w, [](int) {}); }));
  out.SetHtml("T");
  out.CreateInMemory();
  std::string rows;
  items(out, [&](int item) {
    EXPECT_NE(out.Written().find("Item " + std::to_string(item)), std::string_view::npos) << item;
    rows += out.Written();
    out.TakenWritten();
  });
  out.Close();
  EXPECT_EQ(rows, page.Output());
}

TEST_F(ExportBytes, PipeLinesAgreeWithCodeByCode) {
  // Random texts thick with bars and digits, one after the other so that
  // each starts in the colour the last one left: the bytes must be those of
  // writing the text piece by piece and each code as its attribute.
  uint32_t x = 2024;
  auto next = [&x](uint32_t n) { return (x = x * 1103515245u + 12345u) / 65536u % n; };
  const char alphabet[] = "|||0123456789x";
  std::vector<std::string> texts;
  for (int t = 0; t < 400; ++t) {
    std::string text(next(40), ' ');
    for (char& c : text) c = alphabet[next(sizeof alphabet - 1)];
    texts.push_back(text);
  }
  for (uint8_t emulation : {kTty, kAnsi, kAvatar}) {
    std::string expected = dir_ + "/EXPECTED";
    {
      ExportWriter piecewise;
      piecewise.SetEmulation(emulation);
      ASSERT_EQ(piecewise.Create(expected), 0);
      for (const std::string& text : texts) {
        for (size_t i = 0; i < text.size(); ++i) {
          bool code = i + 2 < text.size() && text[i] == '|' && text[i + 1] >= '0' && text[i + 1] <= '2' &&
                      text[i + 2] >= '0' && text[i + 2] <= '9';
          if (!code) {
            piecewise.Write(text.substr(i, 1));
            continue;
          }
          int value = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
          uint8_t fg = piecewise.CurrentFg(), bg = piecewise.CurrentBg();
          piecewise.Attr(static_cast<uint8_t>(value < 16 ? value + 16 * bg : fg + 16 * (value - 16)));
          i += 2;
        }
        piecewise.LineEnds(1);
      }
      piecewise.Close();
    }
    std::ifstream in(expected, std::ios::binary);
    std::ostringstream want;
    want << in.rdbuf();
    std::string got = Written(emulation, [&](ExportWriter& w) {
      for (const std::string& text : texts) w.PipeLine(text, 1);
    });
    EXPECT_TRUE(got == want.str()) << "emulation " << int(emulation);
  }
}

TEST_F(ExportBytes, TheWebPageShowsWhatTheAnsiExportShows) {
  // The page is made from the export's own text, not from its ANSI bytes;
  // it must be the page those bytes make. Random texts thick with codes,
  // some with codes of their own and bytes that move the cursor, long ones
  // among them, written each way the export writes, and over a megabyte of
  // page in all, which reaches the file in blocks.
  uint32_t x = 1993;
  auto next = [&x](uint32_t n) { return (x = x * 1103515245u + 12345u) / 65536u % n; };
  const char alphabet[] = "|||0123456789xy \xDB\xB0\x1B[;Am\r\b<&";
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  for (int t = 0; t < 600; ++t) {
    std::string text(next(t % 10 == 0 ? 200 : 40), ' ');
    for (char& c : text) c = alphabet[next(sizeof alphabet - 1)];
    if (t % 3 != 0) std::erase_if(text, [](char c) { return c == '\x1B' || c == '\r' || c == '\b'; });
    texts.push_back(text);
    numbers.push_back(next(256));
  }
  auto write = [&](ExportWriter& w) {
    const size_t art = w.FixedText("|11art\r\n|02more |14");
    for (size_t t = 0; t < 40 * texts.size(); ++t) {
      switch (t % 8) {
        case 0: w.Write(texts[t % texts.size()]); w.LineEnds(1); break;  // a display file's line
        case 1: w.Attr(static_cast<uint8_t>(numbers[t % texts.size()])); break;
        case 2: w.Blanks(static_cast<int>(numbers[t % texts.size()] % 100)); break;
        case 3: w.FixedPipeLine(art, 0); break;
        default: w.PipeLine(texts[t % texts.size()], static_cast<int>(t % 3)); break;
      }
    }
  };
  const std::string ansi = Written(kAnsi, write);
  HtmlPage page("T");
  page.Feed(ansi);
  page.Finish();
  const std::string html = WrittenAsPage(write);
  ASSERT_GT(html.size(), 1u << 20);
  EXPECT_EQ(html.size(), page.Output().size());
  EXPECT_TRUE(html == page.Output());
}

TEST_F(ExportBytes, TextsEndingAtTheEndOfMemoryAreReadSafely) {
  // A text may end where readable memory does (a mapped data file): the
  // page after it is made unreadable, and every length up to it must come
  // out right without touching that page.
  const long page = ::sysconf(_SC_PAGESIZE);
  char* base = static_cast<char*>(::mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  ASSERT_EQ(::mprotect(base + page, static_cast<size_t>(page), PROT_NONE), 0);
  const std::string tail = "Plain words |11then a code|03|1";
  char* end = base + page;
  std::memcpy(end - tail.size(), tail.data(), tail.size());
  std::string expected;
  std::string got = Written(kAnsi, [&](ExportWriter& w) {
    for (size_t n = 1; n <= tail.size(); ++n) {
      w.ResetColours();
      w.PipeLine(std::string_view(end - n, n), 1);
    }
  });
  std::string want = Written(kAnsi, [&](ExportWriter& w) {
    for (size_t n = 1; n <= tail.size(); ++n) {
      w.ResetColours();
      w.PipeLine(tail.substr(tail.size() - n), 1);
    }
  });
  EXPECT_EQ(got, want);
  ::munmap(base, static_cast<size_t>(2 * page));
}

}  // namespace
}  // namespace korvel
