// convfmt3: format 2.20 item blocks to the index and data files of 3.00.
#pragma once
#include <string>
#include <string_view>

#include "store/news_record.h"

namespace korvel::convert {

// Base name of a data file argument: the extension of its file-name part cut.
std::string BaseName(std::string_view argument);

// The 2.20 colour and name codes of one text line in their 3.00 form.
std::string ConvertLine300(std::string_view line);

// Fills date, time and flags of a record from a block's second line
// ("julian minutes flags").
void ApplyBlockHeader(std::string_view line, NewsIndexRecord& record);

int RunConvFmt3(int argc, char** argv);

}  // namespace korvel::convert
