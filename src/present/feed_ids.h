// The ids of the feed and of its entries: tag URIs (RFC 4151) made of what
// identifies an item for good, never of its place in the files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "present/feed_dates.h"

namespace korvel {

// The authority the ids are named under: the BBS's name in lower-case
// letters and digits, every other run of characters one "-" ("Harbor
// Lights" is harbor-lights), "news" when nothing is left of it.
std::string TagAuthority(std::string_view bbsName);
// The feed of one news store (its base name, KORVEL or that of /L:).
std::string FeedId(std::string_view authority, std::string_view storeName);
// What tells one item from every other for good: the store, the posting
// date and minute, its author and title, and its text. `occurrence` counts
// items alike in all of these, in the order they were posted: 1 for the
// first, which keeps the plain id.
struct ItemIdentity {
  PostedAt Posted;
  uint32_t AuthorTitleCrc = 0, TextCrc = 0;
  int Occurrence = 1;
};
// The item's id under the feed's.
std::string EntryId(std::string_view feedId, const ItemIdentity& item);
// CRC-32 of an item's author and title, and the step that adds one line of
// its text (the lines as the text reader gives them, each with CR LF) to
// the text's CRC-32, which starts at kTextCrcStart and is complemented when
// the text is done.
uint32_t AuthorTitleCrc(std::string_view author, std::string_view title);
inline constexpr uint32_t kTextCrcStart = 0xFFFFFFFFu;
uint32_t AddTextLine(uint32_t crc, std::string_view line);

}  // namespace korvel
