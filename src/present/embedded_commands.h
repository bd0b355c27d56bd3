// Command lines of item text (";WORD argument").
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

struct NewsIndexRecord;
struct Presentation;

// ";WORD arg": the word (as typed) and everything after its first blank.
void SplitCommandLine(std::string_view line, std::string& word, std::string& argument);
// A decimal number, leading blanks allowed; anything else reads as 0.
int32_t CommandNumber(std::string_view text);
// Applies a JUSTIFY argument to the view's justify width.
void ApplyJustify(Presentation& view, std::string_view argument);

// Runs a command line of the item's text as the SysOp wrote it (STRING1-4
// and JUSTIFY change the view, VERIFY asks only when the item is new to the
// caller and logs its title); with `substituteNames` the
// caller's name codes in its argument are replaced first. The word and the
// batch commands (BATCH, and "BATCH:" of KEYWORD and VERIFY) are the
// SysOp's text: the caller's values go into a batch command only as
// InterpreterSafe makes them.
void RunCommandLine(Presentation& view, const NewsIndexRecord& item, std::string_view sysopLine,
                    bool substituteNames);
// Runs a command line through the command interpreter, with the caller's
// record number, port, speed, minutes left, emulation and node appended.
void RunBatchCommand(const Presentation& view, std::string_view command, std::string_view logPrefix);
[[noreturn]] void HangUpCaller(const Presentation& view, std::string_view farewell);

}  // namespace korvel
