// A growing byte queue that a writer can fill in place: room is handed out
// without being cleared first, so a line can be built where it will be sent.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace korvel::platform {

class ByteBuffer {
 public:
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  std::string_view view() const { return std::string_view(data_.get(), size_); }

  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  // At least n writable bytes after the end; their contents are undefined.
  char* Room(size_t n) {
    if (cap_ - size_ < n) Grow(n);
    return data_.get() + size_;
  }
  // Takes the bytes written into the room up to `end` into the buffer.
  void Commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }

 private:
  void Grow(size_t n) {
    size_t cap = cap_ < 4096 ? 4096 : cap_;
    while (cap - size_ < n) cap *= 2;
    auto bigger = std::make_unique_for_overwrite<char[]>(cap);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    cap_ = cap;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0, cap_ = 0;
};

}  // namespace korvel::platform
