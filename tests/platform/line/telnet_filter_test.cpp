#include "platform/line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::platform {
namespace {

using namespace std::string_literals;

std::string Filter(const std::string& wire) {
  TelnetFilter f;
  std::string out;
  f.Input(wire, out);
  return out;
}

struct Case {
  std::string wire;
  std::string data;
};

const Case kCases[] = {
    {"hello"s, "hello"s},
    {"a\xFF\xFD\x01" "b\xFF\xFB\x03" "c\xFF\xFC\x22\xFF\xFE\x1F" "d"s, "abcd"s},  // DO/WILL/WONT/DONT
    {"x\xFF\xFA\x18\x00VT100\xFF\xF0y"s, "xy"s},                     // SB ... SE
    {"\xFF\xFA\x1F\x00\xFF\xFF\x00\x19\xFF\xF0z"s, "z"s},            // IAC IAC inside SB
    {"\xFF\xFF\xFF\xFF"s, "\xFF\xFF"s},                             // IAC IAC is data
    {"a\xFF\xF1" "b\xFF\xF9" "c"s, "abc"s},                          // NOP, GA
    {"one\r\x00two\r\nthree\r"s, "one\rtwo\rthree\r"s},             // CR NUL, CR LF
    {"\r\r\n\n"s, "\r\r\n"s},                                       // only the LF right after a CR goes
    {"\r\xFF\xFF"s, "\r\xFF"s},
};

TEST(TelnetFilterTest, StripsNegotiationAndNormalisesLineEnds) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Filter(c.wire), c.data) << testing::PrintToString(c.wire);
  }
}

TEST(TelnetFilterTest, SameResultWhereverTheInputIsSplit) {
  for (const Case& c : kCases) {
    for (size_t cut = 1; cut < c.wire.size(); ++cut) {
      TelnetFilter f;
      std::string out;
      f.Input(std::string_view(c.wire).substr(0, cut), out);
      f.Input(std::string_view(c.wire).substr(cut), out);
      EXPECT_EQ(out, c.data) << testing::PrintToString(c.wire) << " cut at " << cut;
    }
  }
}

// The window size a client reports, however the bytes come: the last
// complete NAWS counts; one that is not four bytes, or is spoilt, says
// nothing. The data around it is the data.
TEST(TelnetFilterTest, TakesTheWindowSizeOfNaws) {
  struct NawsCase {
    const char* name;
    std::string wire;
    bool told;
    uint16_t columns, rows;
  };
  const std::string longSub = "\xFF\xFA\x18\x00"s + std::string(5000, 'x') + "\xFF\xF0"s;
  const NawsCase cases[] = {
      {"80x40", "a\xFF\xFA\x1F\x00\x50\x00\x28\xFF\xF0z"s, true, 80, 40},
      {"255 doubled inside", "\xFF\xFA\x1F\x00\xFF\xFF\x01\x2C\xFF\xF0"s, true, 255, 300},
      {"the last of several", "\xFF\xFA\x1F\x00\x50\x00\x28\xFF\xF0\xFF\xFA\x1F\x00\x50\x00\x14\xFF\xF0"s, true,
       80, 20},
      {"after a long subnegotiation", longSub + "\xFF\xFA\x1F\x00\x84\x00\x32\xFF\xF0"s, true, 132, 50},
      {"zero is a size too", "\xFF\xFA\x1F\x00\x00\x00\x00\xFF\xF0"s, true, 0, 0},
      {"too short", "\xFF\xFA\x1F\x00\x50\x00\xFF\xF0"s, false, 0, 0},
      {"too long", "\xFF\xFA\x1F\x00\x50\x00\x28\x00\xFF\xF0"s, false, 0, 0},
      {"spoilt by another command", "\xFF\xFA\x1F\x00\x50\xFF\xF1\x00\x28\xFF\xF0"s, false, 0, 0},
      {"another option's", "\xFF\xFA\x18\x00\x50\x00\x28\xFF\xF0"s, false, 0, 0},
      {"not ended", "\xFF\xFA\x1F\x00\x50\x00\x28"s, false, 0, 0},
  };
  for (const NawsCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t cut = 0; cut < c.wire.size(); cut += c.wire.size() > 100 ? 997 : 1) {
      TelnetFilter f;
      std::string out;
      f.Input(std::string_view(c.wire).substr(0, cut), out);
      f.Input(std::string_view(c.wire).substr(cut), out);
      WindowSize size;
      ASSERT_EQ(f.TakeWindowSize(size), c.told) << "cut at " << cut;
      EXPECT_FALSE(f.TakeWindowSize(size)) << "told once";
      if (c.told) {
        EXPECT_EQ(size.Columns, c.columns);
        EXPECT_EQ(size.Rows, c.rows);
      }
      EXPECT_EQ(out, c.wire.front() == 'a' ? "az" : "") << "cut at " << cut;
    }
  }
}

TEST(TelnetFilterTest, OutputDoublesIac) {
  std::string out;
  TelnetFilter::Output("a\xFF" "b\xFF\xFF"s, out);
  EXPECT_EQ(out, "a\xFF\xFF" "b\xFF\xFF\xFF\xFF"s);
  // What goes out comes back unchanged through the input side.
  EXPECT_EQ(Filter(out), "a\xFF" "b\xFF\xFF"s);
}

}  // namespace
}  // namespace korvel::platform
