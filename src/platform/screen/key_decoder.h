// Turns the bytes a terminal sends for its keys into PC keys: plain bytes as
// themselves (but the terminal's Backspace, DEL, as the PC's BS), cursor,
// editing and function keys as 0 followed by the PC scan code. The decoder is
// fed bytes with the time they arrived and never reads a clock itself, so the
// lone-ESC timeout can be exercised without waiting.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace korvel::platform {

class KeyDecoder {
 public:
  // An ESC not continued within this time is the Esc key itself.
  static constexpr int64_t kEscTimeoutMs = 50;

  void Feed(std::string_view bytes, int64_t nowMs);
  // Settles an unfinished sequence whose time is up.
  void Tick(int64_t nowMs);
  // Next decoded key; false when none is ready.
  bool Next(uint8_t& key);
  bool HasKey() const { return !keys_.empty(); }
  // An escape sequence has started and is still waiting for its end.
  bool Unfinished() const { return !seq_.empty(); }
  // Time at which an unfinished sequence gives up (meaningful when Unfinished).
  int64_t Deadline() const { return seqStart_ + kEscTimeoutMs; }

 private:
  void Byte(uint8_t b, int64_t nowMs);
  void Finish();           // the collected sequence is complete: decode it
  void GiveUp();           // the sequence broke off: deliver its bytes as keys
  void Extended(uint8_t scan);

  std::string seq_;        // ESC and what followed it so far
  int64_t seqStart_ = 0;
  std::deque<uint8_t> keys_;
};

}  // namespace korvel::platform
