// The telnet side of a caller connection: what arrives is cleaned of option
// negotiation (IAC WILL/WONT/DO/DONT x, IAC SB ... IAC SE and the other IAC
// commands), IAC IAC becomes one 0xFF byte and the network line end CR NUL or
// CR LF becomes the CR a modem caller would send. Sequences may be split over
// any number of reads. What is sent has 0xFF doubled. The option commands
// (WILL, WONT, DO, DONT and an option) can be handed on for an answer, and
// the window size a client reports (NAWS, RFC 1073: IAC SB 31 and the width
// and height as 16-bit numbers, 0xFF doubled, IAC SE) is kept.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::platform {

struct WindowSize {
  uint16_t Columns = 0, Rows = 0;
};

class TelnetFilter {
 public:
  static constexpr uint8_t kNaws = 31;

  // Appends the caller's data bytes found in `in` to `out`; with `commands`,
  // appends there each option command received, as its two bytes (the verb
  // and the option).
  void Input(std::string_view in, std::string& out, std::string* commands = nullptr);
  // The bytes to put on the wire for `data`.
  static void Output(std::string_view data, std::string& out);
  void Reset() { *this = TelnetFilter{}; }
  // The window size of the last NAWS subnegotiation, once: true when one
  // came since the last call. A subnegotiation of NAWS that does not hold
  // exactly four bytes says nothing.
  bool TakeWindowSize(WindowSize& size);

 private:
  enum class State : uint8_t { kData, kCr, kIac, kOption, kSubOption, kSub, kSubIac };
  static constexpr uint16_t kNawsBytes = 4;
  void SubByte(uint8_t b);
  void EndSubnegotiation();

  State state_ = State::kData;
  uint8_t verb_ = 0;  // of the option command being read
  // The subnegotiation being read: its option and its first bytes; a
  // subnegotiation of any length is read through, only these are kept.
  uint8_t subOption_ = 0;
  uint8_t sub_[kNawsBytes] = {};
  uint16_t subLength_ = 0;  // how many bytes it held (counted up to one more)
  WindowSize window_;
  bool windowNew_ = false;
};

}  // namespace korvel::platform
