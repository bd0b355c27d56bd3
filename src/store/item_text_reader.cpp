#include "store/item_text_reader.h"

#include <algorithm>
#include <cstring>

#include "store/news_files.h"

namespace korvel {

namespace {
constexpr size_t kChunk = 16384;
constexpr size_t kMaxLine = 255;
}  // namespace

void ItemTextReader::Open(const NewsIndexRecord& record) {
  if (!data_.IsOpen()) data_.Open(DataFileName(), ShareMode(platform::mode::kReadDenyNone));
  pos_ = len_ = 0;
  remaining_ = 0;
  int64_t offset = record.TextOffset();
  int32_t length = record.TextLength();
  if (offset < 0 || length <= 0) return;
  // No size check: a text that starts past the end of the file reads no
  // bytes, and one that runs past it stops where the file does (Fill).
  remaining_ = length;
  data_.Seek(offset);
}

bool ItemTextReader::Fill() {
  if (remaining_ <= 0) return false;
  if (buf_.size() < kChunk) buf_.resize(kChunk);
  size_t want = std::min<size_t>(kChunk, static_cast<size_t>(remaining_));
  len_ = data_.Read(buf_.data(), want);
  pos_ = 0;
  if (len_ == 0) {
    remaining_ = 0;  // the file ended early
    return false;
  }
  remaining_ -= static_cast<int32_t>(len_);
  return true;
}

bool ItemTextReader::NextLine(std::string& line) {
  line.clear();
  if (!data_.IsOpen()) return false;
  bool any = false;
  for (;;) {
    if (pos_ == len_ && !Fill()) return any;
    any = true;
    const char* start = buf_.data() + pos_;
    size_t avail = len_ - pos_;
    const void* lf = std::memchr(start, '\n', avail);
    size_t span = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start) : avail;
    // Take the span up to the LF (or the buffer's end) without its CRs,
    // stopping once the line is full.
    size_t i = 0;
    while (i < span) {
      const void* cr = std::memchr(start + i, '\r', span - i);
      size_t stop = cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - start) : span;
      size_t room = kMaxLine - line.size();
      if (stop - i >= room) {
        line.append(start + i, room);
        pos_ += i + room;  // the rest of the text starts the next line
        return true;
      }
      line.append(start + i, stop - i);
      i = cr != nullptr ? stop + 1 : span;
    }
    pos_ += span;
    if (lf != nullptr) {
      ++pos_;  // the LF ends the line
      return true;
    }
  }
}

void ItemTextReader::Close() {
  if (data_.IsOpen()) data_.Close();
  remaining_ = 0;
  pos_ = len_ = 0;
}

}  // namespace korvel
