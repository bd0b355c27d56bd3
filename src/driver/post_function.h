// POST: a text file becomes a new item, its settings from the command line.
#pragma once

#include "store/news_record.h"

namespace korvel {

struct ProgramState;

void PostNewsFile(const ProgramState& p);  // POST

// POST's record settings from the run's OptionText and the defaults (bytes
// 0-168 are cleared first; date and time are the program clock's). The
// strings, like the file, are UTF-8 made CP437 (platform/bytes/utf8_text.h)
// unless /B keeps the bytes as they are.
void SetPostFields(const ProgramState& p, NewsIndexRecord& record);

}  // namespace korvel
