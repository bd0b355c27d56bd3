// The text of the news as an Atom 1.0 feed (RFC 4287): the feed's head, an
// entry per item and the end, written into a buffer as UTF-8. An entry's
// content is the item's rows of the web page (present/html_page) with a
// style block of its own, as HTML escaped into the XML. Its dates and ids:
// present/feed_dates, present/feed_ids.
#pragma once
#include <string>
#include <string_view>

#include "platform/bytes/byte_buffer.h"

namespace korvel {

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
