// A file attached to a news item, sent to the caller by a transfer
// protocol of his choice, and counted in the host's file areas.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

struct ExternalProgramSettings;

// Asks for a protocol among those the settings configure and runs it for
// the file (a DOS path as the item names it; the program gets its Linux
// path), then logs the transfer and counts it. Nothing in a local session.
void Download(const ExternalProgramSettings& settings, std::string_view path);

// Adds one to the download count of the file's entry in the host's file
// areas (FBASES.DAT in `dataDir`, the host's data directory, and the
// area's .DIR list): the area whose directory is
// the file's, the entry of its name, plain ("ABC.ZIP") or padded as the
// host stores it ("ABC     .ZIP"). The .DIR list is locked while it is
// read and written back, so nodes counting at once all count. True when an
// entry was counted.
bool CountDownload(std::string_view dataDir, std::string_view path);

// The padded form of a file name in the host's lists ("ABC.ZIP" gives
// "ABC     .ZIP"); empty for a name that has none (no extension, or parts
// longer than 8 and 3).
std::string PaddedFileName(std::string_view name);

}  // namespace korvel
