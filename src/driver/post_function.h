// POST: a text file becomes a new item, its settings from the command line.
#pragma once

#include "store/news_record.h"

namespace korvel {

void PostNewsFile();  // POST

// POST's record settings from OptionText and the defaults (bytes 0-168 are
// cleared first; date and time are the program clock's).
void SetPostFields(NewsIndexRecord& record);

}  // namespace korvel
