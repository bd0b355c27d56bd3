/*
 * Encodes a caller's keys for a telnet line and strips the commands from what comes back, keeping
 * the decoder's position in state_ between calls.
 */
#include "support/telnet_client.h"

namespace korvel::testing {

namespace {
constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251;
}  // namespace

std::string TelnetKeys(std::string_view keys) {
  std::string wire;
  for (char c : keys) {
    wire.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) wire.push_back(c);
    if (c == '\r') wire.push_back('\0');
  }
  return wire;
}

void TelnetDecoder::Decode(std::string_view wire, std::string& data) {
  for (unsigned char b : wire) {
    switch (state_) {
      case 0:
        if (b == kIac)
          state_ = 1;
        else
          data.push_back(static_cast<char>(b));
        break;
      case 1:
        if (b == kIac) data.push_back(static_cast<char>(b));
        // WILL, WONT, DO and DONT are 251 to 254 and have an option byte to skip; other commands
        // except SB end here.
        state_ = b == kIac ? 0 : b >= kWill ? 2 : b == kSb ? 3 : 0;
        break;
      case 2:
        state_ = 0;
        break;
      case 3:
        if (b == kIac) state_ = 4;
        break;
      default:
        // A doubled IAC inside SB is part of its content, so only SE leads back to data.
        state_ = b == kSe ? 0 : 3;
        break;
    }
  }
}

}  // namespace korvel::testing
