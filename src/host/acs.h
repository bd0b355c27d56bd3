// The host's access condition notation, evaluated by textual rewriting.
#pragma once
#include <cstdint>
#include <string_view>

namespace korvel {

bool AcsAllows(int16_t userNumber, std::string_view condition);

}  // namespace korvel
