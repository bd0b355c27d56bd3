// Fields of the host's binary records (Pascal counted strings, little-endian
// words), read so that a damaged record never reads past its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A counted string at `offset`, at most `capacity` characters and never
// beyond the record's end (a damaged length byte must not read past it).
inline std::string_view CountedView(const std::vector<uint8_t>& bytes, size_t offset, size_t capacity = 255) {
  if (offset >= bytes.size()) return {};
  size_t n = bytes[offset];
  if (n > capacity) n = capacity;
  if (n > bytes.size() - offset - 1) n = bytes.size() - offset - 1;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset + 1, n);
}

inline std::string Counted(const std::vector<uint8_t>& bytes, size_t offset, size_t capacity = 255) {
  return std::string(CountedView(bytes, offset, capacity));
}

inline uint16_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace korvel
