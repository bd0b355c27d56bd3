// The header shown before an item's text: a display file of the SysOp's own
// (with @-codes) or the built-in five lines.
#pragma once
#include <string>

namespace korvel {

void ShowItemHeader();
void ExportItemHeader();

// The built-in header's fixed texts (pipe codes and CP437 art).
std::string HeaderTitleBar();  // line 1 of the current item
extern const char* const kHeaderLine2;
extern const char* const kHeaderLine3;  // up to the date
extern const char* const kHeaderLine4;  // up to the author
extern const char* const kHeaderLine5;

}  // namespace korvel
