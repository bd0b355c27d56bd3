// Reads an item's text back as lines: CR and LF never appear in a line, a LF
// ends it, a line stops at 255 characters, and the text ends after
// TextLength bytes or at the end of the data file. Buffered.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/dos_file.h"
#include "store/news_record.h"
#include "store/news_snapshot.h"

namespace korvel {

class ItemTextReader {
 public:
  // How the data file is read: mapped (where it can be), or into the
  // reader's window, as where it cannot be mapped. Both give the same lines;
  // the choice lets each way be checked.
  enum class Access : uint8_t { kMapped, kWindow };

  // Reads the texts of the store's records from its data file, which the
  // store keeps open: the texts are those of the records read from it.
  explicit ItemTextReader(NewsSnapshot& store, Access access = Access::kMapped)
      : data_(&store.Data()), mapping_(access == Access::kMapped) {}
  ~ItemTextReader();
  ItemTextReader(const ItemTextReader&) = delete;
  ItemTextReader& operator=(const ItemTextReader&) = delete;

  // Positions the reader at the record's text; one reader can walk the
  // texts of many records.
  void Open(const NewsIndexRecord& record);
  bool NextLine(std::string& line);
  // The same without a copy: the line points into the data file's mapping
  // (or the reader's window of it, or its own line store) and is valid until
  // the next call.
  bool NextLine(std::string_view& line);
  // Whether the line last handed out holds a '%', which name codes start
  // with: found in the same pass as the line's end.
  bool LastLineHasPercent() const { return percent_; }
  // Lets go of the reader's mapping and window; the data file stays the
  // store's.
  void Close();

 private:
  // Maps the file as it stands now when it holds more than is mapped; false
  // when it cannot be mapped (the reader then reads into its window).
  bool Map();
  void Unmap();
  // Loads the window at the text position; false at the text's end.
  bool Refill();
  // Text bytes in the window from the position on.
  size_t Available() const;
  // A line that crosses the window's end, holds lone CRs or is cut at 255.
  bool AssembleLine(std::string_view& line);

  platform::DosFile* data_;
  bool mapping_;
  // The data file read-only in memory, as long as it was when mapped: nodes
  // posting meanwhile append past it and Open maps again for such a text.
  // When set, it is the window and the window is never refilled; the window
  // then ends with the page that holds the text's end, since the pages after
  // the last saved text may be cut off again by a save that fails.
  const char* map_ = nullptr;
  size_t mapLen_ = 0;
  bool mapFailed_ = false;  // a pipe or the like: read into the window instead
  // A window of the data file where it is not mapped: the text is read in
  // large blocks and its lines handed out of it in place.
  std::unique_ptr<char[]> buffer_;
  const char* window_ = nullptr;
  int64_t windowStart_ = 0;
  size_t windowLen_ = 0;
  int64_t pos_ = 0, end_ = 0;  // file positions: next text byte, end of the text
  std::string assembled_;
  bool percent_ = false;
};

}  // namespace korvel
