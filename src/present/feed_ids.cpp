#include "present/feed_ids.h"

#include <cstdio>

#include "store/seal.h"
#include "util/text.h"

namespace korvel {

namespace {

// The first year the news files' dates can hold: the tag URIs' date, which
// names no moment of its own and so never changes.
constexpr std::string_view kTagYear = "1980";

// A store's base name as URI characters: all but the unreserved ones
// percent-encoded.
std::string UriPart(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

std::string TagAuthority(std::string_view bbsName) {
  std::string label;
  bool gap = false;
  for (unsigned char c : bbsName) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool capital = c >= 'A' && c <= 'Z';
    if (!letter && !capital) {
      gap = !label.empty();
      continue;
    }
    if (gap) label.push_back('-');
    gap = false;
    label.push_back(static_cast<char>(capital ? c - 'A' + 'a' : c));
  }
  return label.empty() ? "news" : label;
}

std::string FeedId(std::string_view authority, std::string_view storeName) {
  return "tag:" + std::string(authority) + "," + std::string(kTagYear) + ":" + UriPart(storeName);
}

std::string EntryId(std::string_view feedId, const ItemIdentity& item) {
  const PostedAt& p = item.Posted;
  std::string id(feedId);
  id += '/' + LongToText(p.Year) + TwoDigits(p.Month) + TwoDigits(p.Day) + 'T' + TwoDigits(p.Hour) +
        TwoDigits(p.Minute) + '/' + HexLong(item.AuthorTitleCrc) + '-' + HexLong(item.TextCrc);
  if (item.Occurrence > 1) id += '/' + LongToText(item.Occurrence);
  return id;
}

uint32_t AuthorTitleCrc(std::string_view author, std::string_view title) {
  // The NUL keeps "ab"+"c" apart from "a"+"bc": fields never hold one.
  std::string both(author);
  both.push_back('\0');
  both.append(title);
  return Crc32Standard(reinterpret_cast<const uint8_t*>(both.data()), both.size());
}

uint32_t AddTextLine(uint32_t crc, std::string_view line) {
  static constexpr uint8_t kLineEnd[2] = {'\r', '\n'};
  crc = Crc32Extend(crc, reinterpret_cast<const uint8_t*>(line.data()), line.size());
  return Crc32Update(crc, kLineEnd, 2);
}

}  // namespace korvel
