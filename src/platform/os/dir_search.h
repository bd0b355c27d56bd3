// DOS directory search: wildcards in 8.3 style and attribute masks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"

namespace korvel::platform {

namespace attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace attr

struct DirEntry {
  std::string name;      // as stored on disk
  std::string hostPath;  // full Linux path
  uint32_t size = 0;
  uint8_t attributes = 0;
  DateTime stamp;        // modification time (local), seconds even as in DOS
};

// DOS matching of one file name against an 8.3 pattern ("KORVEL1.*", "*.ANS",
// "NEWS????.ASC"); case-insensitive.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Entries matching the pattern (directory part may be a DOS path), in directory
// order sorted by name. Directories are returned only when the mask holds
// kDirectory; regular files always match masks 0x21 and 0x27.
std::vector<DirEntry> FindAll(std::string_view dosPattern, uint8_t attributeMask);
std::optional<DirEntry> FindFirst(std::string_view dosPattern, uint8_t attributeMask);

}  // namespace korvel::platform
