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

TEST(TelnetFilterTest, OutputDoublesIac) {
  std::string out;
  TelnetFilter::Output("a\xFF" "b\xFF\xFF"s, out);
  EXPECT_EQ(out, "a\xFF\xFF" "b\xFF\xFF\xFF\xFF"s);
  // What goes out comes back unchanged through the input side.
  EXPECT_EQ(Filter(out), "a\xFF" "b\xFF\xFF"s);
}

}  // namespace
}  // namespace korvel::platform
