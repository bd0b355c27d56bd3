// The counted texts of an index record by their place in its layout, for
// tests that look at what lies behind each text.
#pragma once
#include <cstddef>
#include <string>

#include "store/news_record.h"

namespace korvel::testing {

struct CountedField {
  const char* name;
  size_t offset, max;
};
inline constexpr CountedField kIndexTexts[] = {{"PostDate", 0, 8},  {"PostTime", 9, 5},    {"Title", 15, 30},
                                               {"Author", 46, 30},  {"ReadAcs", 77, 30},   {"SealCrc32", 170, 8},
                                               {"SealCrc16", 179, 4}};

// The bytes behind the texts that are not zero ("Title byte 22"), or "".
inline std::string BytesBehindTexts(const NewsIndexRecord& rec) {
  std::string found;
  for (const CountedField& f : kIndexTexts)
    for (size_t i = f.offset + 1 + rec.bytes[f.offset]; i <= f.offset + f.max; ++i)
      if (rec.bytes[i] != 0) found += std::string(found.empty() ? "" : ", ") + f.name + " byte " + std::to_string(i);
  return found;
}

}  // namespace korvel::testing
