// Turns the bytes a terminal sends for its keys into PC keys: plain bytes as
// characters (but the terminal's Backspace, DEL, as the PC's BS), cursor,
// editing and function keys as the PC's scan code. The decoder is fed bytes
// with the time they were read and told when nothing more came; it never
// reads a clock itself, so the lone-ESC timeout can be exercised without
// waiting.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace korvel::platform {

// A key as the PC knows it: a character, or a key without one by its scan
// code.
struct TerminalKey {
  uint8_t Char = 0;  // the character; 0 for a key without one
  uint8_t Scan = 0;  // that key's scan code; 0 for a character
  bool operator==(const TerminalKey&) const = default;
};

class KeyDecoder {
 public:
  // A sequence that nothing continues within this time after its last byte
  // has ended: an ESC alone is the Esc key. The same time on every line;
  // counted from the last byte, so that a sequence coming in a byte at a
  // time over a slow serial line (one every 33 ms at 300 bit/s) is still
  // one key.
  static constexpr int64_t kEscTimeoutMs = 100;

  // Bytes read at nowMs. They continue an unfinished sequence whatever the
  // time: bytes found late may have come early; only Tick ends a sequence.
  void Feed(std::string_view bytes, int64_t nowMs);
  // Nothing more came until nowMs: a sequence whose time is up ends.
  void Tick(int64_t nowMs);
  // Next decoded key; false when none is ready.
  bool Next(TerminalKey& key);
  bool HasKey() const { return !keys_.empty(); }
  // An escape sequence has started and is still waiting for its end.
  bool Unfinished() const { return !seq_.empty(); }
  // Time at which an unfinished sequence gives up (meaningful when Unfinished).
  int64_t Deadline() const { return lastByte_ + kEscTimeoutMs; }
  // Drops the keys decoded and a sequence under way (input thrown away).
  void Clear();

 private:
  void Byte(uint8_t b, int64_t nowMs);
  void Finish();           // the collected sequence is complete: decode it
  void GiveUp();           // the sequence broke off: deliver its bytes as keys
  void Character(uint8_t c) { keys_.push_back(TerminalKey{c, 0}); }

  std::string seq_;        // ESC and what followed it so far
  int64_t lastByte_ = 0;   // when the sequence's last byte was read
  std::deque<TerminalKey> keys_;
};

}  // namespace korvel::platform
