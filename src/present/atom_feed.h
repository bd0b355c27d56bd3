// The text of the news as an Atom 1.0 feed (RFC 4287): the feed's head, an
// entry per item and the end, written into a buffer as UTF-8. An entry's
// content is the item's rows of the web page (present/html_page) with a
// style block of its own, as HTML escaped into the XML.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes/byte_buffer.h"

namespace korvel {

// A moment as the news files write it, MM/DD/YY and HH:MM, in local time.
struct PostedAt {
  int Year = 1980, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};
// The fields of the texts as the rest of the program reads them (two-digit
// years through FullYear).
PostedAt PostedAtOf(std::string_view dateText, std::string_view timeText);

// The moment in RFC 3339 with the offset local time had then (the TZ
// setting), 1993-11-06T10:00:00+01:00; fields out of their range carry over
// as a calendar does, and a time that a change of the clocks skipped is
// taken as the moment it names with the offset before the change. `epochSeconds`, when given, gets the same moment as
// seconds since 1970.
std::string Rfc3339(const PostedAt& at, int64_t* epochSeconds = nullptr);

// Ids are tag URIs (RFC 4151) named after the BBS: its name in lower-case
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

// A setting's text (the BBS name, the web address) as XML can carry it:
// what is no UTF-8 becomes U+FFFD, control characters are left out.
std::string CleanSetting(std::string_view text);
// UTF-8 text of a CP437 field with pipe codes, as a plain-text reader
// shows it: the codes left out, each byte its PC glyph.
std::string PlainFieldText(std::string_view cp437);

// Appends text (UTF-8) to XML character data, &, < and > as references;
// to an attribute value in double quotes, " as one too.
void AppendXmlText(platform::ByteBuffer& out, std::string_view text);
void AppendXmlAttribute(platform::ByteBuffer& out, std::string_view text);

struct FeedHead {
  std::string Title;     // UTF-8
  std::string Id;
  std::string Updated;   // RFC 3339
  std::string WebUrl;    // the BBS's web address, "" for none
  std::string Generator, Version;
};
void AppendFeedHead(platform::ByteBuffer& out, const FeedHead& head);

struct FeedEntry {
  std::string Title, Author;  // UTF-8
  std::string Id;
  std::string Posted;         // RFC 3339
  // The item's rows of the web page, the HTML between <pre> and </pre>.
  std::string_view Rows;
};
void AppendFeedEntry(platform::ByteBuffer& out, const FeedEntry& entry);
void AppendFeedEnd(platform::ByteBuffer& out);

// The style block of every entry's content: the page's colours as classes
// within the entry, so that a reader that keeps it changes nothing else.
std::string_view EntryStyle();

}  // namespace korvel
