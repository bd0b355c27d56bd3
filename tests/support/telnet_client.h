// What a telnet client does with the bytes of a test's caller: keys go out
// with 0xFF doubled and Enter as CR NUL; what comes in loses the option
// commands (IAC WILL/WONT/DO/DONT x, IAC SB ... IAC SE), and IAC IAC is one
// 0xFF. Sequences may be split over any number of reads.
#pragma once
#include <string>
#include <string_view>

namespace korvel::testing {

std::string TelnetKeys(std::string_view keys);

class TelnetDecoder {
 public:
  // Appends the data bytes of `wire` to `data`.
  void Decode(std::string_view wire, std::string& data);

 private:
  int state_ = 0;  // 0 data, 1 after IAC, 2 an option number, 3 inside SB, 4 IAC inside SB
};

}  // namespace korvel::testing
