#include "platform/screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::platform {
namespace {

// Keys as the PC's keyboard gives them: a character as itself, a key
// without one as 0 and its scan code. A character 0 shows as -1, so that
// it cannot pass for the start of such a pair.
std::vector<int> Drain(KeyDecoder& d) {
  std::vector<int> keys;
  TerminalKey key;
  while (d.Next(key)) {
    if (key.Scan != 0) {
      keys.push_back(0);
      keys.push_back(key.Scan);
    } else {
      keys.push_back(key.Char == 0 ? -1 : key.Char);
    }
  }
  return keys;
}

std::vector<int> Decode(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 1000);
  return Drain(d);
}

TEST(KeyDecoderTest, TerminalSequencesBecomeScanCodes) {
  struct Case {
    const char* bytes;
    int scan;
  };
  const Case cases[] = {
      // xterm and the Linux console, normal and application cursor modes
      {"\x1b[A", 72}, {"\x1b[B", 80}, {"\x1b[D", 75}, {"\x1b[C", 77},
      {"\x1bOA", 72}, {"\x1bOB", 80}, {"\x1bOD", 75}, {"\x1bOC", 77},
      {"\x1b[H", 71}, {"\x1b[F", 79}, {"\x1bOH", 71}, {"\x1bOF", 79},
      {"\x1b[1~", 71}, {"\x1b[7~", 71}, {"\x1b[4~", 79}, {"\x1b[8~", 79},
      {"\x1b[5~", 73}, {"\x1b[6~", 81}, {"\x1b[2~", 82}, {"\x1b[3~", 83},
      {"\x1bOP", 59}, {"\x1bOQ", 60}, {"\x1bOR", 61}, {"\x1bOS", 62},
      {"\x1b[11~", 59}, {"\x1b[15~", 63}, {"\x1b[17~", 64}, {"\x1b[18~", 65},
      {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68},
      {"\x1b[23~", 133}, {"\x1b[24~", 134},
      {"\x1b[[A", 59}, {"\x1b[[B", 60}, {"\x1b[[E", 63},  // Linux console F1-F5
      // modifiers (;2 Shift to ;8 Ctrl+Alt+Shift) do not change the PC key
      {"\x1b[1;5A", 72}, {"\x1b[1;2D", 75}, {"\x1b[1;8H", 71}, {"\x1b[1;3F", 79},
      {"\x1b[3;2~", 83}, {"\x1b[2;6~", 82}, {"\x1b[5;7~", 73}, {"\x1b[15;5~", 63}, {"\x1b[24;8~", 134},
      {"\x1b[1;2P", 59}, {"\x1bO2P", 59}, {"\x1bO5C", 77},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), (std::vector<int>{0, c.scan})) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, PlainBytesAndWhatIsNoKeySequence) {
  EXPECT_EQ(Decode("aZ\r\x7f\x08\x03"), (std::vector<int>{'a', 'Z', 13, 8, 8, 3}));
  // A NUL is a character, not the start of a key without one.
  EXPECT_EQ(Decode(std::string_view("\x00H\xE9", 3)), (std::vector<int>{-1, 'H', 0xE9}));
  // ESC and a letter (Alt+x): the Esc key, then the letter.
  EXPECT_EQ(Decode("\x1bx"), (std::vector<int>{27, 'x'}));
  // Two ESCs: the first one is a key by itself.
  EXPECT_EQ(Decode("\x1b\x1b[A"), (std::vector<int>{27, 0, 72}));
  // A sequence of a key the PC does not have is dropped whole.
  EXPECT_EQ(Decode("\x1b[99~q"), (std::vector<int>{'q'}));
  // So is one whose number is too large for any key: not the key that the
  // number's low 32 bits would name (4294967299 is 2^32 + 3, Delete's 3).
  EXPECT_EQ(Decode("\x1b[4294967299~q"), (std::vector<int>{'q'}));
  // A control byte breaks a sequence off; its bytes come out as typed.
  EXPECT_EQ(Decode("\x1b[1\r"), (std::vector<int>{27, '[', '1', 13}));
  EXPECT_EQ(Decode("\x1bO\r"), (std::vector<int>{27, 'O', 13}));
  EXPECT_EQ(Decode("\x1bOM"), (std::vector<int>{13}));  // keypad Enter
  // Several keys in one read.
  EXPECT_EQ(Decode("\x1b[Ax\x1b[6~"), (std::vector<int>{0, 72, 'x', 0, 81}));
}

TEST(KeyDecoderTest, LoneEscapeIsTheEscKeyOnceItsTimeIsUp) {
  KeyDecoder d;
  d.Feed("\x1b", 1000);
  EXPECT_TRUE(Drain(d).empty()) << "an ESC may still become a sequence";
  EXPECT_TRUE(d.Unfinished());
  EXPECT_EQ(d.Deadline(), 1000 + KeyDecoder::kEscTimeoutMs);
  d.Tick(1000 + KeyDecoder::kEscTimeoutMs - 1);
  EXPECT_TRUE(Drain(d).empty());
  d.Tick(1000 + KeyDecoder::kEscTimeoutMs);
  EXPECT_EQ(Drain(d), (std::vector<int>{27}));
  EXPECT_FALSE(d.Unfinished());
}

TEST(KeyDecoderTest, SequenceSplitAcrossReads) {
  KeyDecoder d;
  d.Feed("\x1b", 1000);
  d.Feed("[", 1010);
  d.Tick(1050);
  d.Feed("2", 1060);
  d.Feed("4~", 1070);
  EXPECT_EQ(Drain(d), (std::vector<int>{0, 134}));

  // The time runs from the sequence's last byte: one coming in a byte at a
  // time over a slow line is still one key.
  int64_t now = 2000;
  for (char c : std::string("\x1b[1;5C")) {
    d.Feed(std::string_view(&c, 1), now);
    now += KeyDecoder::kEscTimeoutMs - 10;
    d.Tick(now);
  }
  EXPECT_EQ(Drain(d), (std::vector<int>{0, 77}));

  // The rest arriving after nothing came for the time: the ESC was a key of
  // its own.
  d.Feed("\x1b", 3000);
  d.Tick(3000 + KeyDecoder::kEscTimeoutMs);
  d.Feed("[A", 3000 + KeyDecoder::kEscTimeoutMs + 5);
  EXPECT_EQ(Drain(d), (std::vector<int>{27, '[', 'A'}));

  // Bytes read late without a look in between continue the sequence: they
  // may have come in time.
  d.Feed("\x1b", 4000);
  d.Feed("[D", 4000 + 5 * KeyDecoder::kEscTimeoutMs);
  EXPECT_EQ(Drain(d), (std::vector<int>{0, 75}));

  // An unfinished sequence that times out gives back what was typed.
  d.Feed("\x1b[1", 5000);
  d.Tick(5000 + KeyDecoder::kEscTimeoutMs);
  EXPECT_EQ(Drain(d), (std::vector<int>{27, '[', '1'}));
}

TEST(KeyDecoderTest, ClearDropsKeysAndASequenceUnderWay) {
  KeyDecoder d;
  d.Feed("ab\x1b[", 1000);
  d.Clear();
  EXPECT_FALSE(d.Unfinished());
  d.Feed("A", 1001);
  EXPECT_EQ(Drain(d), (std::vector<int>{'A'}));
}

}  // namespace
}  // namespace korvel::platform
