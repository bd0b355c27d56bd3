// The numbered list of the index's items (EDIT and LIBRARY).
#pragma once

namespace korvel {

// all: every record (EDIT); otherwise deleted items and items whose access
// condition the caller fails are left out. header: the built-in column
// header first. Reads into the second record buffer.
void ListItems(bool all, bool header);

}  // namespace korvel
