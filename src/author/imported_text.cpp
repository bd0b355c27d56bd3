/*
 * Reads a file whole, turns its bytes into the door's text and hands the result to a line reader;
 * a failed read returns its error before the log or the reader is touched.
 */
#include "author/imported_text.h"

#include <utility>

#include "platform/bytes/utf8_text.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

int OpenImportedText(platform::TextFileReader& reader, std::string_view path, std::string_view shownName,
                     LogSink log, std::string& failure) {
  std::string bytes;
  if (const int error = platform::TryReadWholeFile(path, bytes, &failure); error != 0) return error;
  platform::PcText text = platform::ToPcText(bytes);
  // Without a log the text is converted all the same, just not reported.
  if (text.converted && log != nullptr) log(ConvertedFromUtf8(shownName, text.replaced));
  reader.UseText(std::move(text.bytes));
  return 0;
}

std::string ConvertedFromUtf8(std::string_view shownName, size_t replaced) {
  const auto count = static_cast<int32_t>(replaced);
  return "Converted \"" + std::string(shownName) + "\" from UTF-8: " + LongToText(count) + " character" +
         PluralS(count) + " replaced.";
}

}  // namespace korvel
