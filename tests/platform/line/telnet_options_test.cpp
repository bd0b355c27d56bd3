/*
 * Feeds received option commands to TelnetOptions and compares the bytes it sends back. Command
 * builds one three-byte IAC sequence, and Answers runs a list of verb and option pairs through a
 * fresh object, so a row of the table depends only on its own commands and on whether the opening
 * offers were made. An empty expected string means that the door must stay silent, which keeps two
 * ends from answering each other without end.
 */
#include "platform/line/telnet_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::platform {
namespace {

using namespace std::string_literals;
using T = TelnetOptions;

std::string Command(uint8_t verb, uint8_t option) {
  return {static_cast<char>(T::kIac), static_cast<char>(verb), static_cast<char>(option)};
}

constexpr uint8_t kTtype = 24, kNaws = T::kNaws, kBinary = 0;

// Received commands in order and everything the door answers to them.
std::string Answers(const std::vector<std::pair<uint8_t, uint8_t>>& received, bool offered = true) {
  TelnetOptions options;
  std::string out;
  if (offered) options.Offer(out);
  // The offers are dropped from the text but remembered by the object, so the result holds replies
  // alone.
  out.clear();
  for (auto [verb, option] : received) options.Answer(verb, option, out);
  return out;
}

TEST(TelnetOptionsTest, OffersCharacterModeAtOpen) {
  TelnetOptions options;
  std::string out;
  options.Offer(out);
  // SGA stands here twice because it is settled per direction: WILL for the door's side, DO for
  // the client's. The comparison also fixes the order.
  EXPECT_EQ(out, Command(T::kWill, T::kEcho) + Command(T::kWill, T::kSga) + Command(T::kDo, T::kSga) +
                     Command(T::kDo, T::kNaws));
}

TEST(TelnetOptionsTest, AnswersOnlyWhatChangesAnOption) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> received;
    std::string answers;
    // False skips Offer, so the client's agreement is then a request that needs a reply.
    bool offered = true;
  };
  // Direction matters in these rows: WILL kNaws from the client is welcome, while DO kNaws asks
  // the door itself to do it and gets WONT.
  const std::vector<Case> cases = {
      {"the client agrees to the offers",
       {{T::kDo, T::kEcho}, {T::kDo, T::kSga}, {T::kWill, T::kSga}, {T::kWill, kNaws}}, ""},
      // A host that negotiated before the door: the client repeats its
      // agreement, and nothing more is said.
      {"agreement repeated",
       {{T::kDo, T::kEcho}, {T::kDo, T::kEcho}, {T::kWill, T::kSga}, {T::kWill, T::kSga}, {T::kDo, T::kSga}},
       ""},
      {"unsupported options refused once",
       {{T::kWill, kTtype}, {T::kDo, kNaws}, {T::kDo, kBinary}, {T::kWill, kTtype}, {T::kDo, kBinary}},
       Command(T::kDont, kTtype) + Command(T::kWont, kNaws) + Command(T::kWont, kBinary)},
      {"a client that tells its window size unasked is agreed to once", {{T::kWill, kNaws}, {T::kWill, kNaws}},
       Command(T::kDo, kNaws), false},
      {"one that will not tell it is left alone", {{T::kWont, kNaws}, {T::kWont, kNaws}}, ""},
      {"one that stops telling it is confirmed", {{T::kWill, kNaws}, {T::kWont, kNaws}}, Command(T::kDont, kNaws)},
      {"a refusal of the offer is taken without an answer", {{T::kDont, T::kEcho}, {T::kWont, T::kSga}}, ""},
      {"turning off what is on is confirmed", {{T::kDo, T::kEcho}, {T::kDont, T::kEcho}, {T::kDont, T::kEcho}},
       Command(T::kWont, T::kEcho)},
      {"turning off what was never asked for needs no answer", {{T::kWont, kNaws}, {T::kDont, kTtype}}, ""},
      {"without the offers, a request is agreed to",
       {{T::kDo, T::kEcho}, {T::kWill, T::kSga}, {T::kDo, T::kEcho}},
       Command(T::kWill, T::kEcho) + Command(T::kDo, T::kSga), false},
      {"the client may not echo", {{T::kWill, T::kEcho}}, Command(T::kDont, T::kEcho)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answers(c.received, c.offered), c.answers);
  }
}

}  // namespace
}  // namespace korvel::platform
