#include "store/item_text_reader.h"

#include <algorithm>

#include "store/news_files.h"

namespace korvel {

namespace {
constexpr size_t kChunk = 16384;
constexpr size_t kMaxLine = 255;
}  // namespace

void ItemTextReader::Open(const NewsIndexRecord& record) {
  Close();
  data_.Open(DataFileName(), ShareMode(platform::mode::kReadDenyNone));
  pos_ = len_ = 0;
  remaining_ = 0;
  int64_t offset = record.TextOffset();
  int32_t length = record.TextLength();
  int64_t size = data_.Size();
  // A text that starts outside the file has no bytes; one that runs past
  // the end is cut there.
  if (offset < 0 || offset >= size || length <= 0) return;
  remaining_ = static_cast<int32_t>(std::min<int64_t>(length, size - offset));
  data_.Seek(offset);
}

bool ItemTextReader::NextByte(uint8_t& byte) {
  if (pos_ == len_) {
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
  }
  byte = static_cast<uint8_t>(buf_[pos_++]);
  return true;
}

bool ItemTextReader::NextLine(std::string& line) {
  line.clear();
  if (!data_.IsOpen()) return false;
  uint8_t byte;
  bool any = false;
  while (NextByte(byte)) {
    any = true;
    if (byte == '\n') break;
    if (byte != '\r') {
      line.push_back(static_cast<char>(byte));
      if (line.size() >= kMaxLine) break;
    }
  }
  return any;
}

void ItemTextReader::Close() {
  if (data_.IsOpen()) data_.Close();
  remaining_ = 0;
  pos_ = len_ = 0;
}

}  // namespace korvel
