// Saving the editor's text: lines 1 to CurrentLine - 1 become the item's
// text, stamped with the moment of saving.
#pragma once
#include <cstdint>
#include <string>

#include "store/news_record.h"
#include "store/store_settings.h"

namespace korvel {

struct EditorState;

// The text as it is stored: every line followed by CR LF.
std::string EditorTextBytes(const EditorState& text);

// Stores the text and writes the item's record at `position` (-1: appended
// as a new item), straight from memory: no file stands between, so saves on
// several nodes at once share nothing and leave nothing behind. A save over
// an item read earlier writes only while its position still holds
// `unchanged`; false when it did not write (the item left as it was).
bool StoreEditorText(const StoreSettings& files, const EditorState& text, NewsIndexRecord& item,
                     int32_t position, const NewsIndexRecord* unchanged = nullptr);

}  // namespace korvel
