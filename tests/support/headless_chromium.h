// A page as a real browser shows it: Debian's Chromium, headless, loads a
// file from disk (a page, or an XML file, which it shows as its tree) and is
// asked, over its DevTools pipe, for what a script finds in it and for a
// picture of the whole page.
#pragma once
#include <string>

namespace korvel::testing {

struct BrowserView {
  bool Available = false;  // false: no chromium on PATH (Error says so)
  std::string Error;       // empty when the page was shown and read
  std::string Text;        // what the expression gave (a string), UTF-8
  std::string Png;         // a screenshot of the whole page
};

// `scratchDir` takes the browser's fresh profile and its log. The page's
// script `expression`, which gives a string, is evaluated once it has
// loaded: by default the body's rendered text (innerText).
BrowserView ShowInChromium(const std::string& htmlPath, const std::string& scratchDir,
                           const std::string& expression = "document.body.innerText");

}  // namespace korvel::testing
