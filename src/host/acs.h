// The host's access condition notation, evaluated by textual rewriting.
#pragma once
#include <cstdint>
#include <string_view>

namespace korvel {

struct HostValues;

// Whether the caller meets the condition: his user record and the host's
// ratios from `host`, his speed, node and time left from the session.
bool AcsAllows(const HostValues& host, int16_t userNumber, std::string_view condition);

}  // namespace korvel
