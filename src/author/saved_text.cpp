// Saving the editor's text.
#include "author/saved_text.h"

#include <string>
#include <utility>

#include "author/editor_lines.h"
#include "store/text_store.h"
#include "util/text.h"

namespace korvel {

std::string EditorTextBytes(const EditorState& e) {
  std::string text;
  for (int n = 1; n <= e.LastLine(); ++n) {
    text += e.Line(n);
    text += "\r\n";
  }
  return text;
}

bool StoreEditorText(const StoreSettings& files, const EditorState& text, NewsIndexRecord& r,
                     int32_t position, const NewsIndexRecord* unchanged) {
  // Stamped on a copy: a save that does not write leaves the record as it was.
  NewsIndexRecord saved = r;
  saved.SetPostDate(DateMDY());
  saved.SetPostTime(TimeHM());
  std::swap(saved, r);
  if (StoreItemBytes(files, r, EditorTextBytes(text), position, unchanged) >= 0) return true;
  r = saved;
  return false;
}

}  // namespace korvel
