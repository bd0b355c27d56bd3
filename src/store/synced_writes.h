// Positioned writes and data syncs on the news files' descriptors, for the
// writers that must know each byte is on disk before they go on.
#pragma once
#include <cstddef>
#include <cstdint>

namespace korvel {

// Writes all n bytes at the file position; false on any failure, errno
// saying why (ENOSPC for a write the file system took nothing of).
bool WriteAllAt(int fd, const void* bytes, size_t n, int64_t at);
// Reads exactly n bytes at the file position; false when fewer are there.
bool ReadAllAt(int fd, void* bytes, size_t n, int64_t at);
// Syncs the file's data; a sync that the file system does not offer is no
// failure.
bool Synced(int fd);

}  // namespace korvel
