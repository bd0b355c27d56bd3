// The rule for a caller's value in a command line that an interpreter reads.
#include "host/interpreter_text.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

TEST(InterpreterSafe, TheCharacterRule) {
  struct Case {
    std::string bytes;
    bool stays;
    const char* what;
  };
  std::string controls;
  for (int c = 0; c < 32; ++c) controls.push_back(static_cast<char>(c));
  controls.push_back('\x7F');
  const Case cases[] = {
      {"$`\"'\\;&|<>(){}[]*?~#!%^", false, "what a shell or a DOS interpreter treats specially"},
      {controls, false, "control characters, newline and carriage return among them"},
      {"abcxyzABCXYZ0123456789", true, "letters and digits"},
      {" .,-_:@+=/", true, "blank and the harmless punctuation"},
      // CP437: Ç ü é Ä Ü ƒ á ñ Ñ ª º α ß Σ µ Ω δ φ ε.
      {"\x80\x81\x82\x8E\x9A\x9F\xA0\xA4\xA5\xA6\xA7\xE0\xE1\xE4\xE6\xEA\xEB\xED\xEE", true,
       "the PC character set's letters"},
      // CP437: ¢ £ ¿ ½ « box drawing, block, ∞ ∩ ≡ ° · non-breaking blank.
      {"\x9B\x9C\xA8\xAB\xAE\xB3\xC4\xDB\xEC\xEF\xF0\xF8\xFA\xFF", false, "its other signs and shapes"},
  };
  for (const Case& c : cases) {
    for (char byte : c.bytes)
      EXPECT_EQ(StaysForInterpreter(static_cast<unsigned char>(byte)), c.stays)
          << c.what << ": byte " << static_cast<int>(static_cast<unsigned char>(byte));
    EXPECT_EQ(InterpreterSafe(c.bytes), c.stays ? c.bytes : std::string(c.bytes.size(), '_')) << c.what;
  }
}

TEST(InterpreterSafe, ValuesKeepTheirLengthAndWhatIsHarmless) {
  const std::pair<std::string, std::string> cases[] = {
      {"E $(touch /tmp/x);id>&2", "E __touch /tmp/x__id__2"},
      {"`touch /tmp/y`", "_touch /tmp/y_"},
      {"John Q. Public", "John Q. Public"},
      {"J\x81rgen M\x81ller-Stra\xE1" "e", "J\x81rgen M\x81ller-Stra\xE1" "e"},
      {"Ann\r\nBATCH:rm", "Ann__BATCH:rm"},
      {"%HANDLE%", "_HANDLE_"},
      {"", ""},
  };
  for (const auto& [value, safe] : cases) EXPECT_EQ(InterpreterSafe(value), safe) << value;
}

}  // namespace
}  // namespace korvel
