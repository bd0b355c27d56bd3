// A page as a real browser shows it: Debian's Chromium, headless, loads a
// file from disk and is asked, over its DevTools pipe, for the text it
// renders and for a picture of the whole page.
#pragma once
#include <string>

namespace korvel::testing {

struct BrowserView {
  bool Available = false;  // false: no chromium on PATH (Error says so)
  std::string Error;       // empty when the page was shown and read
  std::string Text;        // the body's rendered text (innerText), UTF-8
  std::string Png;         // a screenshot of the whole page
};

// `scratchDir` takes the browser's fresh profile and its log.
BrowserView ShowInChromium(const std::string& htmlPath, const std::string& scratchDir);

}  // namespace korvel::testing
