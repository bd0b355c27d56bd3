/*
 * Reads a strict subset of HTML into rows of characters, so that a test can ask which CSS classes
 * a text is shown in. ReadHtmlPage takes the title and hands the same input to ReadHtmlBlock,
 * which walks the body of the pre block once and gives the class attribute of the open span to the
 * characters it meets. Input outside the subset ends the walk with Error set while the rows read
 * so far stay in the result, so Error has to be looked at first.
 */
#include "support/html_reader.h"

namespace korvel::testing {

namespace {

// The leading bits tell the length: 0xE2 masked with 0xF0 is 0xE0, so that byte starts a character
// of 3 bytes.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

// Resolves one reference at text[i] ('&'); false when it is none of the five.
bool Reference(std::string_view text, size_t& i, std::string& out) {
  static constexpr std::pair<std::string_view, char> kRefs[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
  for (const auto& [ref, c] : kRefs) {
    // substr cuts itself short at the end of the text, so a reference broken off there compares
    // unequal; i moves only on a match.
    if (text.substr(i, ref.size()) == ref) {
      out.push_back(c);
      i += ref.size();
      return true;
    }
  }
  return false;
}

}  // namespace

std::string HtmlText::ClassesOf(size_t row, std::string_view text) const {
  if (row >= Rows.size()) return "<absent>";
  const PageRow& r = Rows[row];
  const size_t at = r.Text.find(text);
  if (at == std::string::npos || text.empty()) return "<absent>";
  // From the byte offset to the character index.
  size_t bytes = 0, first = 0;
  while (bytes < at) bytes += r.Glyphs[first++].size();
  // In a row of a, é and b the text b is found at byte 3, and the sizes 1 + 2 bring first to 2.
  // last ends one past the last character the text covers.
  size_t last = first;
  for (size_t covered = 0; covered < text.size(); ++last) covered += r.Glyphs[last].size();
  for (size_t k = first + 1; k < last; ++k)
    if (r.Classes[k] != r.Classes[first]) return "<mixed>";
  return r.Classes[first];
}

HtmlText ReadHtmlPage(std::string_view html) {
  HtmlText page;
  const size_t titleAt = html.find("<title>"), titleEnd = html.find("</title>");
  if (titleAt == std::string_view::npos || titleEnd == std::string_view::npos || titleEnd < titleAt) {
    page.Error = "no <title>";
    return page;
  }
  const std::string_view title = html.substr(titleAt + 7, titleEnd - titleAt - 7);
  for (size_t i = 0; i < title.size();) {
    if (title[i] == '&') {
      if (!Reference(title, i, page.Title)) {
        page.Error = "unknown reference in the title";
        return page;
      }
    } else {
      page.Title.push_back(title[i++]);
    }
  }

  // The title is kept even when the block fails, so a result can hold both a Title and an Error.
  HtmlText block = ReadHtmlBlock(html);
  block.Title = std::move(page.Title);
  return block;
}

HtmlText ReadHtmlBlock(std::string_view html) {
  HtmlText page;
  const size_t open = html.find("<pre>"), close = html.find("</pre>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      html.find("<pre>", open + 1) != std::string_view::npos) {
    page.Error = "not exactly one <pre> block";
    return page;
  }
  std::string_view body = html.substr(open + 5, close - open - 5);
  // A line end right after <pre> is not part of the text.
  if (!body.empty() && body[0] == '\n') body.remove_prefix(1);

  std::string classes;  // of the open stretch
  bool inSpan = false;
  // A row exists before any text, so there is one more row than line ends: an empty block gives
  // one empty row.
  page.Rows.emplace_back();
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '<') {
      const size_t end = body.find('>', i);
      if (end == std::string_view::npos) {
        page.Error = "a tag without its end";
        return page;
      }
      const std::string_view tag = body.substr(i, end - i + 1);
      if (tag == "</span>" && inSpan) {
        inSpan = false;
        classes.clear();
      } else if (!inSpan && tag.starts_with("<span class=\"") && tag.ends_with("\">") && tag.size() > 15) {
        inSpan = true;
        // 13 characters stand before the class names and 2 after them, hence 15; the size test
        // above refuses an empty attribute.
        classes = std::string(tag.substr(13, tag.size() - 15));
      } else {
        page.Error = "unexpected tag " + std::string(tag);
        return page;
      }
      i = end + 1;
      continue;
    }
    if (c == '>' || c == '"' || c == '\'') {
      page.Error = std::string("a bare ") + c + " in the text";
      return page;
    }
    if (c == '\n') {
      page.Rows.emplace_back();
      ++i;
      continue;
    }
    std::string glyph;
    if (c == '&') {
      if (!Reference(body, i, glyph)) {
        page.Error = "unknown reference in the text";
        return page;
      }
    } else {
      const size_t n = Utf8Length(static_cast<unsigned char>(c));
      glyph = std::string(body.substr(i, n));
      i += n;
    }
    // The three grow together: Glyphs[k] and Classes[k] belong to the same character and Text is
    // the glyphs joined, which ClassesOf relies on to turn bytes into indexes.
    PageRow& row = page.Rows.back();
    row.Text += glyph;
    row.Glyphs.push_back(glyph);
    row.Classes.push_back(classes);
  }
  // A line end does not close a span, so a stretch may cover several rows; it has to be closed by
  // the end of the block.
  if (inSpan) page.Error = "a stretch left open at the end";
  return page;
}

}  // namespace korvel::testing
