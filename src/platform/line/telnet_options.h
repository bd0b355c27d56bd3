// The door's side of telnet option negotiation. At open it offers to echo
// and to suppress go-ahead and asks the client to suppress go-ahead too
// (IAC WILL ECHO, IAC WILL SGA, IAC DO SGA): a standard client then sends
// each key as it is typed and stops echoing locally. It also asks the
// client to tell its window size (IAC DO NAWS), which the client then
// reports at once and on every change. Every other option is refused. A request is answered only when it would change an option's
// state, so that a client that repeats itself (or a host that negotiated
// before the door) never starts a loop; a refusal is sent once per option.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::platform {

class TelnetOptions {
 public:
  static constexpr uint8_t kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
  static constexpr uint8_t kEcho = 1, kSga = 3, kNaws = 31;

  void Reset();
  // Appends the opening offers to `out` (bytes for the wire).
  void Offer(std::string& out);
  // Appends the answer, if any, to one received command (WILL, WONT, DO or
  // DONT and its option) to `out`.
  void Answer(uint8_t verb, uint8_t option, std::string& out);

 private:
  // The state of one side of an option: off, asked for and not yet
  // answered, on.
  enum class State : uint8_t { kNo, kWantYes, kYes };
  static bool Ours(uint8_t option) { return option == kEcho || option == kSga; }
  static bool Clients(uint8_t option) { return option == kSga || option == kNaws; }
  static void Put(uint8_t verb, uint8_t option, std::string& out);

  State echo_ = State::kNo, sga_ = State::kNo;         // what the door does
  State clientSga_ = State::kNo, clientNaws_ = State::kNo;  // what the client does
  std::bitset<256> refusedWill_, refusedDo_;    // refusals already sent
};

}  // namespace korvel::platform
