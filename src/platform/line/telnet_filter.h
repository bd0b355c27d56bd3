// The telnet side of a caller connection: what arrives is cleaned of option
// negotiation (IAC WILL/WONT/DO/DONT x, IAC SB ... IAC SE and the other IAC
// commands), IAC IAC becomes one 0xFF byte and the network line end CR NUL or
// CR LF becomes the CR a modem caller would send. Sequences may be split over
// any number of reads. What is sent has 0xFF doubled. The option commands
// (WILL, WONT, DO, DONT and an option) can be handed on for an answer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::platform {

class TelnetFilter {
 public:
  // Appends the caller's data bytes found in `in` to `out`; with `commands`,
  // appends there each option command received, as its two bytes (the verb
  // and the option).
  void Input(std::string_view in, std::string& out, std::string* commands = nullptr);
  // The bytes to put on the wire for `data`.
  static void Output(std::string_view data, std::string& out);
  void Reset() { state_ = State::kData; }

 private:
  enum class State : uint8_t { kData, kCr, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
  uint8_t verb_ = 0;  // of the option command being read
};

}  // namespace korvel::platform
