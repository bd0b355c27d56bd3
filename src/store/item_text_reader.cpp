#include "store/item_text_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"

namespace korvel {

namespace {
// The most of a text read at once where the data file is not mapped.
constexpr size_t kWindow = 128 * 1024;
constexpr size_t kMaxLine = 255;

// Where the first CR or LF among the n bytes at p lies, or n; `percent`
// tells whether a '%' comes before it. One pass for all: a line is short,
// and library searches cost more than the line.
inline size_t FindLineEnd(const char* p, size_t n, bool& percent) {
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), pc = _mm_set1_epi8('%');
    unsigned percents = 0;
    auto look = [&](size_t at, unsigned skip) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      const unsigned ends = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)))) >> skip;
      const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pc))) >> skip;
      // Only the marks before the end count.
      percents |= ends != 0 ? marks & ((ends & (0u - ends)) - 1) : marks;
      return ends;
    };
    size_t i = 0;
    // Most lines end within the first 128 bytes: 64 at a time, then 16.
    for (; i + 64 <= n; i += 64) {
      uint64_t ends = 0, marks = 0;
      for (size_t k = 0; k < 64; k += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k));
        ends |= static_cast<uint64_t>(static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)))))
                << k;
        marks |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pc)))) << k;
      }
      if (ends != 0) {
        percent = percents != 0 || (marks & ((ends & (0 - ends)) - 1)) != 0;
        return i + static_cast<size_t>(__builtin_ctzll(ends));
      }
      percents |= marks != 0 ? 1u : 0u;
    }
    for (; i + 16 <= n; i += 16) {
      const unsigned ends = look(i, 0);
      if (ends != 0) {
        percent = percents != 0;
        return i + static_cast<size_t>(__builtin_ctz(ends));
      }
    }
    if (i == n) {
      percent = percents != 0;
      return n;
    }
    // The rest: the last sixteen bytes, less those already searched. Never
    // a byte past the end, which may be the end of the mapping.
    const size_t last = n - 16;
    const unsigned ends = look(last, static_cast<unsigned>(i - last));
    percent = percents != 0;
    return ends != 0 ? i + static_cast<size_t>(__builtin_ctz(ends)) : n;
  }
#endif
  size_t i = 0;
  bool seen = false;
  for (; i < n && p[i] != '\r' && p[i] != '\n'; ++i) seen = seen || p[i] == '%';
  percent = seen;
  return i;
}
}  // namespace

ItemTextReader::~ItemTextReader() { Unmap(); }

void ItemTextReader::Open(const NewsIndexRecord& record) {
  pos_ = end_ = 0;
  int64_t offset = record.TextOffset();
  int32_t length = record.TextLength();
  if (offset < 0 || length <= 0) return;
  // No size check: a text that starts past the end of the file reads no
  // bytes, and one that runs past it stops where the file does.
  pos_ = offset;
  end_ = offset + length;
  // A text beyond what is mapped may have been appended since: look again.
  if (!mapFailed_ && end_ > static_cast<int64_t>(mapLen_)) Map();
  if (map_ != nullptr) {
    end_ = std::min(end_, static_cast<int64_t>(mapLen_));
    // Past the text's last page nothing is read, not even by a look ahead:
    // a save failing meanwhile may cut those pages off the file.
    windowLen_ = static_cast<size_t>(std::min(static_cast<int64_t>(mapLen_), (end_ + 4095) & ~int64_t{4095}));
  }
}

bool ItemTextReader::Map() {
  if (!mapping_) {
    mapFailed_ = true;
    return false;
  }
  struct stat st {};
  if (::fstat(data_->Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    mapFailed_ = true;
    return false;
  }
  size_t size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
  if (size <= mapLen_) return map_ != nullptr;
  void* m = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, data_->Fd(), 0);
  if (m == MAP_FAILED) {
    mapFailed_ = true;
    Unmap();
    window_ = nullptr;
    windowStart_ = 0;
    windowLen_ = 0;
    return false;
  }
  Unmap();
  map_ = static_cast<const char*>(m);
  mapLen_ = size;
  window_ = map_;
  windowStart_ = 0;
  windowLen_ = mapLen_;
  return true;
}

void ItemTextReader::Unmap() {
  if (map_ != nullptr) ::munmap(const_cast<char*>(map_), mapLen_);
  map_ = nullptr;
  mapLen_ = 0;
}

size_t ItemTextReader::Available() const {
  int64_t windowEnd = windowStart_ + static_cast<int64_t>(windowLen_);
  if (pos_ < windowStart_ || pos_ >= windowEnd) return 0;
  return static_cast<size_t>(std::min(end_, windowEnd) - pos_);
}

bool ItemTextReader::Refill() {
  if (pos_ >= end_) return false;
  if (map_ != nullptr) {
    end_ = pos_;  // the mapping holds the whole file: it ended early
    return false;
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kWindow);
  window_ = buffer_.get();
  windowStart_ = pos_;
  windowLen_ = 0;
  // Only the text's own bytes: what lies past the last saved text may be
  // cut off and written anew by the time the next text is read.
  const size_t want = static_cast<size_t>(std::min<int64_t>(kWindow, end_ - pos_));
  for (;;) {
    ssize_t got = ::pread(data_->Fd(), buffer_.get(), want, static_cast<off_t>(pos_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) platform::RunErrorAt(platform::rte::kDiskRead, platform::FailureText("read", data_->HostName(), errno));
    windowLen_ = static_cast<size_t>(got);
    break;
  }
  if (windowLen_ == 0) {
    end_ = pos_;  // the file ended early
    return false;
  }
  return true;
}

bool ItemTextReader::NextLine(std::string_view& line) {
  line = {};
  if (!data_->IsOpen()) return false;
  size_t avail = Available();
  if (avail == 0) {
    if (!Refill()) return false;
    avail = Available();
  }
  // The usual line lies whole in the window and ends in CR LF or LF before
  // the length limit: it is handed out where it stands.
  const char* start = window_ + (pos_ - windowStart_);
  const size_t limit = std::min(avail, kMaxLine);
  const size_t stop = FindLineEnd(start, limit, percent_);
  if (stop < limit) {
    if (start[stop] == '\n') {
      line = std::string_view(start, stop);
      pos_ += static_cast<int64_t>(stop) + 1;
      return true;
    }
    if (stop + 1 < avail && start[stop + 1] == '\n') {
      line = std::string_view(start, stop);
      pos_ += static_cast<int64_t>(stop) + 2;
      return true;
    }
    return AssembleLine(line);  // a CR to drop, or one at the window's end
  }
  if (limit == kMaxLine) {
    // Full without a line end: cut, the rest starts the next line.
    line = std::string_view(start, kMaxLine);
    pos_ += static_cast<int64_t>(kMaxLine);
    return true;
  }
  if (pos_ + static_cast<int64_t>(avail) == end_) {
    line = std::string_view(start, avail);  // the text's last line, unended
    pos_ = end_;
    return true;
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
    const char* start = window_ + (pos_ - windowStart_);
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
        percent_ = line.find('%') != std::string_view::npos;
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
  percent_ = line.find('%') != std::string_view::npos;
  return any;
}

bool ItemTextReader::NextLine(std::string& line) {
  std::string_view view;
  bool got = NextLine(view);
  line.assign(view.data(), view.size());
  return got;
}

void ItemTextReader::Close() {
  Unmap();
  mapFailed_ = false;
  pos_ = end_ = 0;
  window_ = nullptr;
  windowStart_ = 0;
  windowLen_ = 0;
}

}  // namespace korvel
