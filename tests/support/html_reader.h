// Reads the web page of EXPORT /W (or the content of a feed entry of EXPORT
// /R) back as a browser would show its text: the rows of its <pre> block,
// each character with the CSS classes it is shown in. Strict about what the page may hold there: only <span class="...">
// stretches, the five character references of HTML's special characters and
// text in which none of those characters stands bare.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace korvel::testing {

struct PageRow {
  std::string Text;                  // UTF-8
  std::vector<std::string> Glyphs;   // each character of the row, UTF-8
  std::vector<std::string> Classes;  // the class attribute it is shown in, "" outside a stretch
};

struct HtmlText {
  std::string Error;  // empty when the page could be read
  std::string Title;  // UTF-8, references resolved
  std::vector<PageRow> Rows;

  // The classes the first `text` found in row `row` is shown in: one class
  // attribute for all of it, "<mixed>" when they differ, "<absent>" when the
  // row does not hold the text.
  std::string ClassesOf(size_t row, std::string_view text) const;
};

HtmlText ReadHtmlPage(std::string_view html);
// The same for HTML that is the <pre> block and what stands around it,
// without a page's head (a feed entry's content): no title then.
HtmlText ReadHtmlBlock(std::string_view html);

}  // namespace korvel::testing
