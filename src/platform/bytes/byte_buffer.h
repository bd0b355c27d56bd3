// Growing queues that a writer can fill in place, so that a line can be
// built where it will be sent.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace korvel::platform {

// A growing array of plain values that a writer can fill in place: room is
// handed out without being cleared first.
template <class T>
class PodBuffer {
 public:
  const T* data() const { return data_.get(); }
  T* data() { return data_.get(); }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  T& back() { return data_[size_ - 1]; }
  const T& operator[](size_t i) const { return data_[i]; }
  void push_back(const T& value) {
    *Room(1) = value;
    ++size_;
  }
  // At least n writable places after the end; their contents are undefined.
  T* Room(size_t n) {
    if (cap_ - size_ < n) Grow(n);
    return data_.get() + size_;
  }
  // Takes the places written into the room up to `end` into the buffer.
  void Commit(const T* end) { size_ = static_cast<size_t>(end - data_.get()); }

 private:
  void Grow(size_t n) {
    size_t cap = cap_ < 4096 ? 4096 : cap_;
    while (cap - size_ < n) cap *= 2;
    Resize(cap);
  }
  void Resize(size_t cap) {
    auto bigger = std::make_unique_for_overwrite<T[]>(cap);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(bigger);
    cap_ = cap;
  }

  std::unique_ptr<T[]> data_;
  size_t size_ = 0, cap_ = 0;
};

class ByteBuffer : public PodBuffer<char> {
 public:
  std::string_view view() const { return std::string_view(data(), size()); }
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    Commit(Room(0) + bytes.size());
  }
};

}  // namespace korvel::platform
