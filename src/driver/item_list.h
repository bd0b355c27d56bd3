// The numbered list of the index's items (EDIT and LIBRARY).
#pragma once
#include <cstdint>

namespace korvel {

class NewsSnapshot;
struct HostValues;

// all: every record (EDIT); otherwise deleted items and items whose access
// condition the caller fails are left out. header: the built-in column
// header first. Returns the number of records the list was drawn from: a
// number picked from it is checked against that, on the same store.
int32_t ListItems(const HostValues& host, NewsSnapshot& store, bool all, bool header);

}  // namespace korvel
