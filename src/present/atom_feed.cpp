#include "present/atom_feed.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comm/pipe_text.h"
#include "platform/bytes/cp437.h"
#include "platform/bytes/utf8_text.h"
#include "present/html_page.h"

namespace korvel {

namespace {

// What a character becomes in XML text: a reference for the three that
// XML gives a meaning, nothing for the others (which stand as they are).
// A reference is copied in one eight-byte move.
struct Reference {
  char bytes[8];
  size_t length;
};
struct References {
  Reference of[256] = {};
  constexpr References() {
    of[static_cast<unsigned char>('&')] = {"&amp;", 5};
    of[static_cast<unsigned char>('<')] = {"&lt;", 4};
    of[static_cast<unsigned char>('>')] = {"&gt;", 4};
  }
};
constexpr References kReferences;

std::string Escaped(std::string_view text) {
  platform::ByteBuffer out;
  AppendXmlText(out, text);
  return std::string(out.view());
}

std::string BuildStyle() {
  std::string style =
      ".korvel pre{width:80ch;max-width:100%;overflow-x:auto;margin:0;padding:.5em 0;background:#000;"
      "color:#aaa;font:16px/1.2 \"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,monospace}\n";
  style += ColourClassRules(".korvel ");
  style +=
      ".korvel .bl{animation:korvel-bl 1s step-end infinite}\n"
      "@keyframes korvel-bl{50%{color:transparent}}\n";
  return style;
}

// An entry's content around its rows, escaped once for all entries.
const std::string& ContentStart() {
  static const std::string start =
      "<content type=\"html\">" +
      Escaped("<style>\n" + std::string(EntryStyle()) + "</style>\n<div class=\"korvel\"><pre>");
  return start;
}
const std::string& ContentEnd() {
  static const std::string end = Escaped("</pre></div>") + "</content>\n";
  return end;
}

void AppendElement(platform::ByteBuffer& out, std::string_view name, std::string_view text) {
  out.append("<");
  out.append(name);
  out.append(">");
  AppendXmlText(out, text);
  out.append("</");
  out.append(name);
  out.append(">\n");
}

}  // namespace

std::string CleanSetting(std::string_view text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const size_t length = platform::Utf8CharLength(p + i, n - i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    if (length > 1 || (p[i] >= 0x20 && p[i] != 0x7F)) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string PlainFieldText(std::string_view cp437) {
  std::string out;
  comm_detail::PipeTokenizer tokens(cp437);
  comm_detail::PipeToken token;
  while (tokens.Next(token))
    for (unsigned char c : token.text) platform::AppendUtf8(out, platform::Cp437ToUnicode(c));
  return out;
}

void AppendXmlText(platform::ByteBuffer& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // Room for every character a reference, and for the stores past the end
  // below.
  char* o = out.Room(5 * text.size() + 16);
#if defined(__SSE2__)
  // Sixteen bytes at a time: a block without a character that needs a
  // reference is stored whole, one with some in the pieces between them.
  // Each piece is stored as sixteen bytes, which may reach into the next
  // block: the loop keeps a block's length beyond it in the text.
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
  for (; end - p >= 32; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)), _mm_cmpeq_epi8(v, gt))));
    unsigned done = 0;
    while (hits != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(hits));
      hits &= hits - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done)));
      o += at - done;
      const Reference& ref = kReferences.of[static_cast<unsigned char>(p[at])];
      std::memcpy(o, ref.bytes, sizeof ref.bytes);
      o += ref.length;
      done = at + 1;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done)));
    o += 16 - done;
  }
#endif
  for (; p < end; ++p) {
    const Reference& ref = kReferences.of[static_cast<unsigned char>(*p)];
    if (ref.length != 0) {
      std::memcpy(o, ref.bytes, sizeof ref.bytes);
      o += ref.length;
    } else {
      *o++ = *p;
    }
  }
  out.Commit(o);
}

void AppendXmlAttribute(platform::ByteBuffer& out, std::string_view text) {
  for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
    AppendXmlText(out, text.substr(0, quote));
    out.append("&quot;");
    text.remove_prefix(quote + 1);
  }
  AppendXmlText(out, text);
}

void AppendFeedHead(platform::ByteBuffer& out, const FeedHead& head) {
  out.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n");
  AppendElement(out, "title", head.Title);
  AppendElement(out, "id", head.Id);
  AppendElement(out, "updated", head.Updated);
  if (!head.WebUrl.empty()) {
    out.append("<link rel=\"alternate\" href=\"");
    AppendXmlAttribute(out, head.WebUrl);
    out.append("\"/>\n");
  }
  // Every entry names its author; the feed's stands for the board where
  // there is no entry.
  out.append("<author><name>");
  AppendXmlText(out, head.Title);
  out.append("</name></author>\n<generator version=\"");
  AppendXmlAttribute(out, head.Version);
  out.append("\">");
  AppendXmlText(out, head.Generator);
  out.append("</generator>\n");
}

void AppendFeedEntry(platform::ByteBuffer& out, const FeedEntry& entry) {
  out.append("<entry>\n");
  AppendElement(out, "id", entry.Id);
  AppendElement(out, "title", entry.Title);
  out.append("<author><name>");
  AppendXmlText(out, entry.Author);
  out.append("</name></author>\n");
  AppendElement(out, "published", entry.Posted);
  AppendElement(out, "updated", entry.Posted);
  out.append(ContentStart());
  AppendXmlText(out, entry.Rows);
  out.append(ContentEnd());
  out.append("</entry>\n");
}

void AppendFeedEnd(platform::ByteBuffer& out) { out.append("</feed>\n"); }

std::string_view EntryStyle() {
  static const std::string style = BuildStyle();
  return style;
}

}  // namespace korvel
