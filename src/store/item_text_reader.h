// Reads an item's text back as lines: CR and LF never appear in a line, a LF
// ends it, a line stops at 255 characters, and the text ends after
// TextLength bytes or at the end of the data file. Buffered.
#pragma once
#include <cstdint>
#include <string>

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
  void Close();

 private:
  bool Fill();  // more text bytes into buf_; false at the text's end

  platform::DosFile data_;
  int32_t remaining_ = 0;  // text bytes not yet taken from the file
  std::string buf_;
  size_t pos_ = 0, len_ = 0;
};

}  // namespace korvel
