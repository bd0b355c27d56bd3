// Reads an item's text back as lines: CR and LF never appear in a line, a LF
// ends it, a line stops at 255 characters, and the text ends after
// TextLength bytes or at the end of the data file. Buffered.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "store/news_record.h"

namespace korvel {

class ItemTextReader {
 public:
  // Positions the reader at the record's text. The data file (shared
  // read-only) is opened on first use and stays open until Close, so one
  // reader can walk the texts of many records without reopening it.
  void Open(const NewsIndexRecord& record);
  bool NextLine(std::string& line);
  // The same without a copy: the line points into the reader's window of
  // the file (or its own line store) and is valid until the next call.
  bool NextLine(std::string_view& line);
  void Close();

 private:
  // Loads the window at the text position; false at the text's end.
  bool Refill();
  // Text bytes in the window from the position on.
  size_t Available() const;
  // A line that crosses the window's end, holds CRs or is cut at 255.
  bool AssembleLine(std::string_view& line);

  platform::DosFile data_;
  // A window of the data file: consecutive texts are read out of it in
  // place, the file is read in large blocks.
  std::unique_ptr<char[]> window_;
  int64_t windowStart_ = 0;
  size_t windowLen_ = 0;
  int64_t pos_ = 0, end_ = 0;  // file positions: next text byte, end of the text
  std::string assembled_;
};

}  // namespace korvel
