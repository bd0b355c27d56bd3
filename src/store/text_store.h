// The one writer of item texts, POST, and the installation item.
#pragma once
#include <cstdint>
#include <string_view>

namespace korvel {

// Appends the named file's bytes to the data file and writes the current
// record at position (-1 = append). Holds an exclusive lock on the news files
// around text and record so concurrent writers and PACK wait.
void StoreItemText(std::string_view fileName, int32_t position);
void WriteInstallationItem();
void PostNewsFile();  // POST
void PackNews();      // PACK

}  // namespace korvel
