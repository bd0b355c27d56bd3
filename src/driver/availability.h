// Which items a caller may read now: new or read-always, and allowed by the
// item's access condition.
#pragma once
#include <cstdint>

namespace korvel {

// The current record (its Deleted mark is not looked at).
bool IsAvailable();
// Records of the index that are not deleted and available. Seals are not
// checked here.
uint16_t CountAvailable();

}  // namespace korvel
