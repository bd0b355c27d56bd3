// A value of the caller's (his names, his handle, anything he typed) put
// into a command line that a command interpreter reads (COMSPEC -c, or
// /bin/sh -c): it must stay text, whatever either kind of interpreter does
// with the characters. What a POSIX shell or a DOS interpreter treats
// specially becomes "_": quotes, `$`, the backquote and the backslash,
// ; & | < > ( ) { } [ ] * ? ~ # ! % ^, and every control character,
// newline included. Letters (the CP437 letters above 127 too), digits,
// blanks and . , - _ : @ + = / stay as they are.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

// True for a byte that may stand in a command line as it is.
bool StaysForInterpreter(unsigned char byte);
std::string InterpreterSafe(std::string_view callerText);

}  // namespace korvel
