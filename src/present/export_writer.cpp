#include "present/export_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comm/colour.h"
#include "platform/exit_chain.h"

namespace korvel {

namespace {
// A few dozen fixed texts and renderings at most are ever in use; past this
// the cache stops growing and further texts are rendered each time.
constexpr size_t kMaxRendered = 64;

// Where the next '|' at or after `from` lies, or `size`. The texts are
// short and hold several codes, so searching sixteen bytes at a time in
// place beats a library call for each piece between two codes.
inline size_t NextBar(const char* p, size_t size, size_t from) {
#if defined(__SSE2__)
  if (size >= 16) {
    const __m128i bar = _mm_set1_epi8('|');
    for (; from + 16 <= size; from += 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
      unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bar)));
      if (hits != 0) return from + static_cast<size_t>(__builtin_ctz(hits));
    }
    if (from >= size) return size;
    // The rest: the sixteen bytes that end the text, less those searched.
    size_t last = size - 16;
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bar))) >> (from - last);
    return hits != 0 ? from + static_cast<size_t>(__builtin_ctz(hits)) : size;
  }
#endif
  while (from < size && p[from] != '|') ++from;
  return from;
}

// Copies n bytes in a few fixed-size moves (overlapping where n is not a
// multiple of the size); n is mostly small, and a call would cost more.
inline void CopyBytes(char* out, const char* in, size_t n) {
  if (n >= 16) {
    for (size_t k = 0; k + 16 <= n; k += 16) std::memcpy(out + k, in + k, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(out, in, 2);
    std::memcpy(out + n - 2, in + n - 2, 2);
  } else if (n == 1) {
    out[0] = in[0];
  }
}

}  // namespace

int ExportWriter::Create(std::string_view dosPath) {
  if (file_.IsOpen()) Close();
  used_ = 0;
  written_ = 0;
  if (capacity_ < kBlock) {
    buf_ = std::make_unique<char[]>(kBlock);
    capacity_ = kBlock;
  }
  ResetColours();
  return file_.TryCreate(dosPath, platform::mode::kDefault);
}

void ExportWriter::MakeRoom(size_t n) {
  Flush();
  if (n > capacity_) {
    // Only a text far beyond any line gets here; the buffer grows to hold it.
    capacity_ = std::max(n, kBlock);
    buf_ = std::make_unique<char[]>(capacity_);
  }
}

void ExportWriter::Flush() {
  // The gathered block goes straight to the file, not through a second
  // buffer. The export is only ever written front to back.
  size_t done = 0;
  while (done < used_) {
    ssize_t put = ::pwrite(file_.Fd(), buf_.get() + done, used_ - done,
                           static_cast<off_t>(written_ + static_cast<int64_t>(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      used_ = 0;  // not tried again when the file is closed on the way out
      platform::RunErrorAt(platform::rte::kDiskWrite);
    }
    done += static_cast<size_t>(put);
  }
  written_ += static_cast<int64_t>(used_);
  used_ = 0;
}

void ExportWriter::NotOpen() {
  used_ = 0;
  platform::RunErrorAt(platform::rte::kFileNotOpen);
}

void ExportWriter::Close() {
  if (!file_.IsOpen()) return;
  Flush();
  file_.Close();
}

void ExportWriter::SetEmulation(uint8_t emulation) {
  emulation_ = emulation;
  BuildCodes();
  rendered_.clear();
  nextRendered_ = 0;
}

void ExportWriter::BuildCodes() {
  for (int wasBlinking = 0; wasBlinking < 2; ++wasBlinking) {
    for (int value = 0; value < 256; ++value) {
      Code& code = codes_[static_cast<size_t>(wasBlinking * 256 + value)];
      uint8_t attr = static_cast<uint8_t>(value);
      bool blink = attr > 128;
      if (blink) attr -= 128;
      uint8_t fg = attr % 16, bg = attr / 16;
      std::string bytes;
      if (emulation_ == 1) {
        bytes = "\x1B[";
        if (wasBlinking) bytes += "0;";
        bytes += AnsiForegroundPart(fg);
        if (bg <= 7) bytes += AnsiBackgroundPart(bg);
        if (blink) bytes += ";5";
        bytes += 'm';
      } else if (emulation_ == 2) {
        const char avatar[5] = {0x16, 0x01, static_cast<char>(attr), 0x16, 0x02};
        bytes.assign(avatar, blink ? 5 : 3);
      }
      std::memset(code.bytes, 0, kCodeRoom);
      std::memcpy(code.bytes, bytes.data(), std::min(bytes.size(), kCodeRoom));
      code.length = static_cast<uint8_t>(std::min(bytes.size(), kCodeRoom));
      code.fg = fg;
      code.bg = bg;
      code.blinking = blink;
    }
  }
}

void ExportWriter::MoreLineEnds(int count) {
  if (count <= 0) return;
  if (!file_.IsOpen()) NotOpen();
  while (count > 0) {
    int now = std::min(count, 1024);
    Room(2 * static_cast<size_t>(now));
    char* out = buf_.get() + used_;
    for (int i = 0; i < now; ++i) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
    used_ += 2 * static_cast<size_t>(now);
    count -= now;
  }
}

void ExportWriter::Blanks(int count) {
  if (count <= 0) return;
  if (!file_.IsOpen()) NotOpen();
  Room(static_cast<size_t>(count));
  std::memset(buf_.get() + used_, ' ', static_cast<size_t>(count));
  used_ += static_cast<size_t>(count);
}

char* ExportWriter::AppendPipe(char* out, std::string_view text) {
  // TTY has no colours and keeps no colour halves either: its codes vanish.
  const bool colours = emulation_ == 1 || emulation_ == 2;
  const char* const p = text.data();
  const size_t size = text.size();
  size_t start = 0;  // first character not yet written
  size_t i = NextBar(p, size, 0);
  while (i < size) {
    // A code is '|', 0-2 and 0-9, all within the text.
    if (i + 2 >= size || p[i + 1] < '0' || p[i + 1] > '2' || p[i + 2] < '0' || p[i + 2] > '9') {
      i = NextBar(p, size, i + 1);
      continue;
    }
    CopyBytes(out, p + start, i - start);
    out += i - start;
    if (colours) {
      int value = (p[i + 1] - '0') * 10 + (p[i + 2] - '0');
      uint8_t attr = static_cast<uint8_t>(value < 16 ? value + 16 * bg_ : fg_ + 16 * (value - 16));
      const Code& code = codes_[blinking_ ? 256u + attr : attr];
      std::memcpy(out, code.bytes, kCodeRoom);
      out += code.length;
      fg_ = code.fg;
      bg_ = code.bg;
      blinking_ = code.blinking;
    }
    start = i + 3;
    i = NextBar(p, size, start);
  }
  CopyBytes(out, p + start, size - start);
  return out + (size - start);
}

void ExportWriter::PipeLine(std::string_view text, int newlines) {
  if (!file_.IsOpen() && (!text.empty() || newlines > 0)) NotOpen();
  Room(kMaxExpansion * text.size() + kCodeRoom);
  used_ = static_cast<size_t>(AppendPipe(buf_.get() + used_, text) - buf_.get());
  LineEnds(newlines);
}

size_t ExportWriter::FindFixedText(std::string_view text) const {
  for (size_t i = 0; i < fixedTexts_.size(); ++i)
    if (fixedTexts_[i] == text) return i;
  return std::string::npos;
}

size_t ExportWriter::FixedText(std::string_view text) {
  size_t known = FindFixedText(text);
  if (known != std::string::npos) return known;
  fixedTexts_.emplace_back(text);
  return fixedTexts_.size() - 1;
}

void ExportWriter::FixedPipeLine(std::string_view text, int newlines) {
  size_t known = FindFixedText(text);
  if (known == std::string::npos) {
    if (fixedTexts_.size() >= kMaxRendered) {
      PipeLine(text, newlines);
      return;
    }
    known = FixedText(text);
  }
  FixedPipeLine(known, newlines);
}

void ExportWriter::FixedPipeLine(size_t fixedText, int newlines) {
  const std::string& text = fixedTexts_.at(fixedText);
  if (!file_.IsOpen() && (!text.empty() || newlines > 0)) NotOpen();
  const size_t count = rendered_.size();
  for (size_t k = 0; k < count; ++k) {
    size_t at = nextRendered_ + k;
    if (at >= count) at -= count;
    const Rendered& r = rendered_[at];
    if (r.text != fixedText || r.fg != fg_ || r.bg != bg_ || r.blinking != blinking_) continue;
    nextRendered_ = at + 1 < count ? at + 1 : 0;
    Room(r.bytes.size());
    std::memcpy(buf_.get() + used_, r.bytes.data(), r.bytes.size());
    used_ += r.bytes.size();
    fg_ = r.endFg;
    bg_ = r.endBg;
    blinking_ = r.endBlinking;
    LineEnds(newlines);
    return;
  }
  if (count >= kMaxRendered) {
    PipeLine(text, newlines);
    return;
  }
  Rendered r{fixedText, fg_, bg_, blinking_, {}, 0, 0, false};
  Room(kMaxExpansion * text.size() + kCodeRoom);
  char* begin = buf_.get() + used_;
  char* finish = AppendPipe(begin, text);
  r.bytes.assign(begin, finish);
  used_ += r.bytes.size();
  r.endFg = fg_;
  r.endBg = bg_;
  r.endBlinking = blinking_;
  rendered_.push_back(std::move(r));
  nextRendered_ = 0;
  LineEnds(newlines);
}

void ExportWriter::Attr(uint8_t attr) {
  if (emulation_ != 1 && emulation_ != 2) return;
  if (!file_.IsOpen()) NotOpen();
  Room(kCodeRoom);
  const Code& code = codes_[blinking_ ? 256u + attr : attr];
  std::memcpy(buf_.get() + used_, code.bytes, kCodeRoom);
  used_ += code.length;
  fg_ = code.fg;
  bg_ = code.bg;
  blinking_ = code.blinking;
}

}  // namespace korvel
