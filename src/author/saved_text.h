// Saving the editor's text: lines 1 to CurrentLine - 1 become the current
// record's text, stamped with the moment of saving.
#pragma once
#include <cstdint>
#include <string>

#include "store/news_record.h"

namespace korvel {

// The text as it is stored: every line followed by CR LF.
std::string EditorTextBytes();

// Stores the text and writes the current record at `position` (-1: appended
// as a new item), straight from memory: no file stands between, so saves on
// several nodes at once share nothing and leave nothing behind. A save over
// an item read earlier writes only while its position still holds
// `unchanged`; false when it did not write.
bool StoreEditorText(int32_t position, const NewsIndexRecord* unchanged = nullptr);

}  // namespace korvel
