// Saving the editor's text.
#include "author/saved_text.h"

#include <string>

#include "author/editor_lines.h"
#include "store/news_files.h"
#include "store/text_store.h"
#include "util/text.h"

namespace korvel {

std::string EditorTextBytes() {
  const EditorState& e = Editor();
  std::string text;
  for (int n = 1; n <= e.LastLine(); ++n) {
    text += e.Line(n);
    text += "\r\n";
  }
  return text;
}

void StoreEditorText(int32_t position) {
  NewsIndexRecord& r = CurrentRecord();
  r.SetPostDate(DateMDY());
  r.SetPostTime(TimeHM());
  StoreItemBytes(EditorTextBytes(), position);
}

}  // namespace korvel
