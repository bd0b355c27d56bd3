#include "store/item_text_reader.h"

#include <algorithm>
#include <cstring>

#include "store/news_files.h"

namespace korvel {

namespace {
// Large enough that the file's own read buffer is passed by (reads of this
// size go straight into the window) and that many texts share one read.
constexpr size_t kWindow = 128 * 1024;
constexpr size_t kMaxLine = 255;
}  // namespace

void ItemTextReader::Open(const NewsIndexRecord& record) {
  if (!data_.IsOpen()) data_.Open(DataFileName(), ShareMode(platform::mode::kReadDenyNone));
  pos_ = end_ = 0;
  int64_t offset = record.TextOffset();
  int32_t length = record.TextLength();
  if (offset < 0 || length <= 0) return;
  // No size check: a text that starts past the end of the file reads no
  // bytes, and one that runs past it stops where the file does (Refill).
  pos_ = offset;
  end_ = offset + length;
}

size_t ItemTextReader::Available() const {
  int64_t windowEnd = windowStart_ + static_cast<int64_t>(windowLen_);
  if (pos_ < windowStart_ || pos_ >= windowEnd) return 0;
  return static_cast<size_t>(std::min(end_, windowEnd) - pos_);
}

bool ItemTextReader::Refill() {
  if (pos_ >= end_) return false;
  if (!window_) window_ = std::make_unique<char[]>(kWindow);
  data_.Seek(pos_);
  windowStart_ = pos_;
  windowLen_ = data_.Read(window_.get(), kWindow);
  if (windowLen_ == 0) {
    end_ = pos_;  // the file ended early
    return false;
  }
  return true;
}

bool ItemTextReader::NextLine(std::string_view& line) {
  line = {};
  if (!data_.IsOpen()) return false;
  size_t avail = Available();
  if (avail == 0) {
    if (!Refill()) return false;
    avail = Available();
  }
  // The usual line lies whole in the window, ends in CR LF or LF and holds
  // no other CR: it is handed out where it stands.
  const char* start = window_.get() + (pos_ - windowStart_);
  const void* lf = std::memchr(start, '\n', std::min(avail, kMaxLine + 2));
  if (lf != nullptr) {
    size_t span = static_cast<size_t>(static_cast<const char*>(lf) - start);
    size_t body = span > 0 && start[span - 1] == '\r' ? span - 1 : span;
    if (body < kMaxLine && std::memchr(start, '\r', body) == nullptr) {
      line = std::string_view(start, body);
      pos_ += static_cast<int64_t>(span) + 1;
      return true;
    }
  }
  return AssembleLine(line);
}

bool ItemTextReader::AssembleLine(std::string_view& line) {
  assembled_.clear();
  bool any = false;
  for (;;) {
    size_t avail = Available();
    if (avail == 0 && !Refill()) break;
    avail = Available();
    any = true;
    const char* start = window_.get() + (pos_ - windowStart_);
    const void* lf = std::memchr(start, '\n', avail);
    size_t span = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start) : avail;
    // Take the span up to the LF (or the window's end) without its CRs,
    // stopping once the line is full.
    size_t i = 0;
    while (i < span) {
      const void* cr = std::memchr(start + i, '\r', span - i);
      size_t stop = cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - start) : span;
      size_t room = kMaxLine - assembled_.size();
      if (stop - i >= room) {
        assembled_.append(start + i, room);
        pos_ += static_cast<int64_t>(i + room);  // the rest of the text starts the next line
        line = assembled_;
        return true;
      }
      assembled_.append(start + i, stop - i);
      i = cr != nullptr ? stop + 1 : span;
    }
    pos_ += static_cast<int64_t>(span);
    if (lf != nullptr) {
      ++pos_;  // the LF ends the line
      break;
    }
  }
  line = assembled_;
  return any;
}

bool ItemTextReader::NextLine(std::string& line) {
  std::string_view view;
  bool got = NextLine(view);
  line.assign(view.data(), view.size());
  return got;
}

void ItemTextReader::Close() {
  if (data_.IsOpen()) data_.Close();
  pos_ = end_ = 0;
  windowStart_ = 0;
  windowLen_ = 0;
}

}  // namespace korvel
