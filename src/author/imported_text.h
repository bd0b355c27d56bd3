// Text files a SysOp brings into an item (the line editor's import, the
// full-screen editor's MSGTMP, POST's file): read whole and kept as the
// door keeps text, UTF-8 converted to CP437 and any other text as it is
// (platform/bytes/utf8_text.h), so that what an editor on Linux wrote is
// shown as written and an old CP437 file stays byte for byte.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/dos_file.h"

namespace korvel {

using LogSink = void (*)(std::string_view message);

// Makes `reader` read the lines of the file's text; 0 or the DOS error of
// the open, with why in plain words in `failure`. A text converted from
// UTF-8 is logged (when `log` is given) under `shownName`, with the count
// of characters replaced.
int OpenImportedText(platform::TextFileReader& reader, std::string_view path, std::string_view shownName,
                     LogSink log, std::string& failure);

// The log line of a text converted from UTF-8.
std::string ConvertedFromUtf8(std::string_view shownName, size_t replaced);

}  // namespace korvel
