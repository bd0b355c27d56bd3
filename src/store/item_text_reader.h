// Reads an item's text back as lines: CR and LF never appear in a line, a LF
// ends it, a line stops at 255 characters, and the text ends after
// TextLength bytes or at the end of the data file. Buffered.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/map_populator.h"
#include "store/news_record.h"
#include "store/news_snapshot.h"

namespace korvel {

class ItemTextReader {
 public:
  // Reads the texts of the store's records from its data file, which the
  // store keeps open: the texts are those of the records read from it.
  explicit ItemTextReader(NewsSnapshot& store) : data_(&store.Data()) {}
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
  // The lines that follow, up to maxLines (at most 64), as NextLine would
  // hand them out but looked at together: `text` holds them whole with their
  // ends, ends[i] is where line i's end is past, and bit i of `percents` says
  // whether it holds a '%'. Only lines ending in CR LF with no other CR or LF
  // and shorter than the length limit are taken, as far as they lie in
  // memory at once; returns how many. Nothing is taken until SkipLines.
  // With `check`, the peek also ends before the first line it refuses (given
  // the line without its end, and whether it holds a '%'), so that a caller
  // who wants only some kind of line does not have a page looked through for
  // a line it will not take.
  using LineCheck = bool (*)(std::string_view line, bool percent, const void* context);
  size_t PeekLines(size_t maxLines, std::string_view& text, uint16_t* ends, uint64_t& percents,
                   LineCheck check = nullptr, const void* context = nullptr);
  // Takes the peeked lines up to `bytes` (one of their ends).
  void SkipLines(size_t bytes) { pos_ += static_cast<int64_t>(bytes); }
  // Lets go of the reader's mapping and window; the data file stays the
  // store's.
  void Close();

  // Whether readers map the data file (on by default) or read it into their
  // window, as they do where it cannot be mapped. Both give the same lines:
  // the switch lets each way be checked. Taken at the next mapping.
  static void SetMapping(bool on);
  // Whether PeekLines looks through 32 bytes at a time where the processor
  // can (on by default) or 16 as everywhere. Both give the same lines: the
  // switch lets each way be checked.
  static void SetWideScan(bool on);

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
  // Maps the pages of the text ahead of the position.
  void Populate();

  platform::DosFile* data_;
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
  int64_t populatedTo_ = 0;    // the mapping's pages are mapped in up to here
  bool longTextMapped_ = false;  // a long text's pages were mapped in: let go of them aside
  bool populateWorks_ = true;  // the system maps pages in on request
  // Maps in a long text's pages ahead of the reader, from a thread.
  platform::MapPopulator populator_;
};

}  // namespace korvel
