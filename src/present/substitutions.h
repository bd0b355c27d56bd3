// Text codes of item text and header files: visible length, caller-name
// codes and the @-codes of header display files.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

struct NewsIndexRecord;
struct Presentation;
struct SessionCaller;

// Length as the caller sees it: pipe colour codes count for nothing.
int VisibleLength(std::string_view text);
// True at a pipe colour code starting at text[i] ("|", 0-2, 0-9).
bool IsPipeCode(std::string_view text, size_t i);

// The caller's name codes (%NAME%, %FIRST%, %LAST%, %HANDLE%) replaced by his
// names.
std::string SubstituteNames(const SessionCaller& caller, const std::string& line);
// The same for a command line that a command interpreter reads: the
// caller's values go in as InterpreterSafe makes them (host/interpreter_text.h),
// the rest of the line as it stands.
std::string SubstituteNamesForInterpreter(const SessionCaller& caller, std::string_view line);
// The @-codes of a header display file replaced by the item's values (and
// the news files' base name, the item new or old to the view's caller).
std::string SubstituteHeaderCodes(const Presentation& view, const NewsIndexRecord& item, const std::string& line);

// The item was posted at or after the start of the caller's previous call.
bool ItemIsNew(const NewsIndexRecord& item, const SessionCaller& caller);

// (w - length) div 2 blanks, the text, blanks up to w; never cuts.
std::string CentredIn(std::string_view text, int width);
// The text, then blanks up to w; never cuts.
std::string PaddedTo(std::string_view text, int width);

}  // namespace korvel
