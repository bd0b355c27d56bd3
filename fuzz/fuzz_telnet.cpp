// The telnet side of a caller's line: the filter of what arrives and the
// door's option negotiation.
//
// The filter against a reading of the whole input written here from the
// telnet rules (IAC IAC one 0xFF, option commands handed on, subnegotiation
// and other commands dropped, the byte after a CR dropped when it is NUL or
// LF, the window size of the last NAWS subnegotiation of four bytes kept),
// fed in pieces of any size; and the way back: whatever the door sends,
// with 0xFF doubled, reads as the same data, line ends as a modem sends
// them.
//
// The negotiation of the commands that came: every answer is one command of
// the other direction (WILL or WONT for DO and DONT, DO or DONT for WILL and
// WONT); the door takes on ECHO and SGA only and asks for SGA and NAWS only; a
// command repeated at once gets no second answer. And with a client that
// keeps to the rules and asks for the changes the commands stand for, one
// after the other, every exchange ends after the answers, and every
// request about ECHO or SGA gets its answer.
//
// Input: byte 0 whether the door offered its options first; then the
// bytes that arrive; the pieces are taken from the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/line/telnet_filter.h"
#include "platform/line/telnet_options.h"

namespace {

using korvel::platform::TelnetFilter;
using korvel::platform::TelnetOptions;
using korvel::platform::WindowSize;

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr unsigned char kEcho = 1, kSga = 3, kNaws = 31;

struct Read {
  std::string data, commands;
  bool told = false;  // a window size came
  WindowSize window;
};

// What a subnegotiation from its option byte up to its IAC SE (s[from,
// to)) says of the window: NAWS with exactly four bytes, IAC IAC one of
// them, IAC and anything else spoiling it.
void ReadSubnegotiation(std::string_view s, size_t from, size_t to, Read& r) {
  if (from >= to || static_cast<unsigned char>(s[from]) != kNaws) return;
  std::string bytes;
  for (size_t k = from + 1; k < to; ++k) {
    if (static_cast<unsigned char>(s[k]) != kIac) {
      bytes.push_back(s[k]);
      continue;
    }
    if (static_cast<unsigned char>(s[++k]) != kIac) return;
    bytes.push_back(s[k]);
  }
  if (bytes.size() != 4) return;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  r.told = true;
  r.window.Columns = static_cast<uint16_t>(b[0] << 8 | b[1]);
  r.window.Rows = static_cast<uint16_t>(b[2] << 8 | b[3]);
}

// The whole input at once. A command cut off by the end gives nothing.
Read Reference(std::string_view s) {
  Read r;
  bool afterCr = false;  // the last wire byte was a data CR
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const bool lineEnd = afterCr;
    afterCr = false;
    if (b != kIac) {
      ++i;
      if (lineEnd && (b == 0 || b == '\n')) continue;
      r.data.push_back(static_cast<char>(b));
      afterCr = b == '\r';
      continue;
    }
    if (i + 1 >= n) break;
    const unsigned char c = static_cast<unsigned char>(s[i + 1]);
    if (c == kIac) {
      r.data.push_back(static_cast<char>(kIac));
      i += 2;
    } else if (c >= kWill) {
      if (i + 2 >= n) break;
      r.commands.push_back(static_cast<char>(c));
      r.commands.push_back(s[i + 2]);
      i += 3;
    } else if (c == kSb) {
      // Up to IAC SE; IAC and any other byte inside are one pair.
      size_t j = i + 2;
      while (j < n && !(static_cast<unsigned char>(s[j]) == kIac && j + 1 < n &&
                        static_cast<unsigned char>(s[j + 1]) == kSe)) {
        j += static_cast<unsigned char>(s[j]) == kIac ? 2 : 1;
      }
      // Its option byte is one, unless it is an IAC that starts a pair.
      if (j < n && i + 2 < n && static_cast<unsigned char>(s[i + 2]) != kIac) ReadSubnegotiation(s, i + 2, j, r);
      i = j + 2;
    } else {
      i += 2;
    }
  }
  return r;
}

// What a telnet client reads of the door's data: CR NUL and CR LF are the
// CR that was sent.
std::string LineEndsAsSent(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == '\r' && i + 1 < data.size() && (data[i + 1] == '\0' || data[i + 1] == '\n')) ++i;
  }
  return out;
}

using fuzz_check::Check;

// The door's answers to the commands, each checked on its own.
void Negotiate(TelnetOptions& door, std::string_view commands) {
  for (size_t i = 0; i + 1 < commands.size(); i += 2) {
    const uint8_t verb = static_cast<uint8_t>(commands[i]), option = static_cast<uint8_t>(commands[i + 1]);
    std::string answer;
    door.Answer(verb, option, answer);
    if (!answer.empty()) {
      Check(answer.size() == 3 && static_cast<uint8_t>(answer[0]) == kIac &&
            static_cast<uint8_t>(answer[2]) == option);
      const uint8_t reply = static_cast<uint8_t>(answer[1]);
      if (verb == kDo || verb == kDont)
        Check(reply == kWill || reply == kWont);
      else
        Check(reply == kDo || reply == kDont);
      Check(reply != kWill || option == kEcho || option == kSga);
      Check(reply != kDo || option == kSga || option == kNaws);
    }
    // The same command again: nothing changes, nothing is said.
    std::string again;
    door.Answer(verb, option, again);
    Check(again.empty());
  }
}

// A client that keeps to the rules of RFC 854 and waits for the answer to
// each request of its own: it asks only for a change, answers a request
// only when it changes a mode, and takes an answer to its request as such.
// It takes the door's ECHO and SGA and does SGA itself when asked.
class Client {
 public:
  // A request of its own, when it is one (a change, none asked already).
  std::string Request(uint8_t verb, uint8_t option) {
    Side& side = verb == kWill || verb == kWont ? mine_[option] : his_[option];
    const bool on = verb == kWill || verb == kDo;
    if (side != (on ? Side::kOff : Side::kOn)) return {};
    side = on ? Side::kAskedOn : Side::kAskedOff;
    return Command(verb, option);
  }
  // Its answer to what the door said.
  std::string Receive(std::string_view said) {
    TelnetFilter filter;
    std::string data, commands, answers;
    filter.Input(said, data, &commands);
    Check(data.empty());
    for (size_t i = 0; i + 1 < commands.size(); i += 2)
      answers += Answer(static_cast<uint8_t>(commands[i]), static_cast<uint8_t>(commands[i + 1]));
    return answers;
  }
  // Whether a request about an option the door knows is still unanswered.
  bool Waiting() const {
    const Side sides[] = {his_[kEcho], his_[kSga], mine_[kSga]};
    for (Side side : sides)
      if (side == Side::kAskedOn || side == Side::kAskedOff) return true;
    return false;
  }

 private:
  enum class Side : uint8_t { kOff, kOn, kAskedOn, kAskedOff };
  static std::string Command(uint8_t verb, uint8_t option) {
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
  }
  std::string Answer(uint8_t verb, uint8_t option) {
    const bool aboutMine = verb == kDo || verb == kDont;
    Side& side = aboutMine ? mine_[option] : his_[option];
    const bool on = verb == kDo || verb == kWill;
    if (side == Side::kAskedOn || side == Side::kAskedOff) {
      side = on ? Side::kOn : Side::kOff;  // the answer to its request
      return {};
    }
    if ((side == Side::kOn) == on) return {};  // no change: no answer
    const bool agrees = on && (aboutMine ? option == kSga : option == kEcho || option == kSga);
    side = agrees ? Side::kOn : Side::kOff;
    const uint8_t reply = aboutMine ? (agrees ? kWill : kWont) : (agrees ? kDo : kDont);
    return Command(reply, option);
  }
  Side mine_[256] = {}, his_[256] = {};
};

// The door's answers to the client's bytes.
std::string DoorHears(TelnetOptions& door, std::string_view bytes) {
  TelnetFilter filter;
  std::string data, commands, said;
  filter.Input(bytes, data, &commands);
  for (size_t i = 0; i + 1 < commands.size(); i += 2)
    door.Answer(static_cast<uint8_t>(commands[i]), static_cast<uint8_t>(commands[i + 1]), said);
  return said;
}

// What the door said and what answers it, until neither side says more.
void Settle(TelnetOptions& door, Client& client, std::string said) {
  for (int round = 0; !said.empty(); ++round) {
    // Answers answer changes only: a second round has nothing left to say.
    Check(round < 2);
    said = DoorHears(door, client.Receive(said));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool offered = (data[0] & 1) != 0;
  FuzzedDataProvider in(data + 1, size - 1);
  const std::string wire = in.ConsumeRandomLengthString(size);

  // The filter in pieces, against the whole.
  const Read want = Reference(wire);
  TelnetFilter filter;
  Read got;
  for (size_t at = 0; at < wire.size();) {
    const size_t length = in.remaining_bytes() > 0 ? in.ConsumeIntegralInRange<size_t>(1, 6) : wire.size() - at;
    filter.Input(std::string_view(wire).substr(at, length), got.data, &got.commands);
    if (WindowSize told; filter.TakeWindowSize(told)) {
      got.told = true;
      got.window = told;
    }
    at += length;
  }
  Check(got.data == want.data && got.commands == want.commands);
  Check(got.told == want.told && got.window.Columns == want.window.Columns && got.window.Rows == want.window.Rows);

  // The door's bytes through a client's filter.
  std::string sent;
  TelnetFilter::Output(wire, sent);
  TelnetFilter client;
  std::string back, commands;
  client.Input(sent, back, &commands);
  Check(back == LineEndsAsSent(wire) && commands.empty());

  // The door's answers to the commands as they came.
  TelnetOptions door;
  std::string offers;
  if (offered) door.Offer(offers);
  Negotiate(door, want.commands);

  // A client that keeps to the rules, asking for the changes the commands
  // ask for one after the other: every exchange settles, and every request
  // about ECHO and SGA is answered.
  TelnetOptions keepersDoor;
  Client keeper;
  std::string opening;
  if (offered) keepersDoor.Offer(opening);
  Settle(keepersDoor, keeper, opening);
  for (size_t i = 0; i + 1 < want.commands.size(); i += 2) {
    const std::string request =
        keeper.Request(static_cast<uint8_t>(want.commands[i]), static_cast<uint8_t>(want.commands[i + 1]));
    Settle(keepersDoor, keeper, DoorHears(keepersDoor, request));
    Check(!keeper.Waiting());
  }
  return 0;
}
