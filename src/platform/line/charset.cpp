#include "platform/line/charset.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bytes/cp437.h"

namespace korvel::platform {

namespace {

// The UTF-8 bytes of every CP437 byte above 127, worked out once: a text
// line is mostly such lookups and runs of plain bytes.
struct UpperHalf {
  char bytes[128][3];
  uint8_t length[128];
  UpperHalf() {
    for (int b = 0; b < 128; ++b) {
      std::string utf8;
      AppendUtf8(utf8, Cp437ToUnicode(static_cast<uint8_t>(128 + b)));
      length[b] = static_cast<uint8_t>(utf8.size());
      for (size_t i = 0; i < utf8.size(); ++i) bytes[b][i] = utf8[i];
    }
  }
};

const UpperHalf& Upper() {
  static const UpperHalf table;
  return table;
}

// The first byte above 127 at or after `i`, or `n`.
size_t NextUpper(const char* p, size_t i, size_t n) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const unsigned bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
  }
#endif
  while (i < n && static_cast<unsigned char>(p[i]) < 128) ++i;
  return i;
}

// The reader's findings in `piece`: text translated, codes as they are.
// What goes on unchanged (codes, text below 128) is gathered while it lies
// in one stretch of the piece and appended in one go: most lines are such a
// stretch whole.
class Translation {
 public:
  Translation(std::string_view piece, std::string& out, const UpperHalf& upper)
      : piece_(piece), out_(out), upper_(upper) {}
  ~Translation() { Flush(); }
  [[gnu::always_inline]] void Text(std::string_view run) {
    const char* const p = run.data();
    const size_t n = run.size();
    size_t i = NextUpper(p, 0, n);
    Pass(p, i);
    while (i < n) {
      Flush();
      for (; i < n && static_cast<unsigned char>(p[i]) >= 128; ++i) {
        const unsigned b = static_cast<unsigned char>(p[i]) - 128u;
        out_.append(upper_.bytes[b], upper_.length[b]);
      }
      const size_t plain = NextUpper(p, i, n);
      Pass(p + i, plain - i);
      i = plain;
    }
  }
  void Code(std::string_view code) { Pass(code.data(), code.size()); }
  void CodePart(std::string_view part, bool) { Pass(part.data(), part.size()); }
  void Dropped() {}

 private:
  // Only the piece's own bytes stay where they are after the reader's call;
  // a kept lead it hands on does not.
  bool InPiece(const char* from, size_t n) const {
    const auto at = reinterpret_cast<uintptr_t>(from), begin = reinterpret_cast<uintptr_t>(piece_.data());
    return at >= begin && at - begin + n <= piece_.size();
  }
  [[gnu::always_inline]] void Pass(const char* from, size_t n) {
    if (from == to_ && InPiece(from, n)) {
      to_ += n;
      return;
    }
    Flush();
    if (!InPiece(from, n)) {
      out_.append(from, n);
      return;
    }
    from_ = from;
    to_ = from + n;
  }
  void Flush() {
    if (to_ != from_) out_.append(from_, static_cast<size_t>(to_ - from_));
    from_ = to_ = nullptr;
  }

  std::string_view piece_;
  std::string& out_;
  const UpperHalf& upper_;
  const char* from_ = nullptr;  // the stretch gathered
  const char* to_ = nullptr;
};

}  // namespace

void Utf8Output::Translate(std::string_view cp437, std::string& out) {
  Translation translation(cp437, out, Upper());
  codes_.Read(cp437, translation);
}

namespace {

// Whether b continues a character that starts with `lead`. The first byte
// after the lead rules out the forms UTF-8 does not have: a character in
// more bytes than it needs (an ESC or CR in three bytes, say), a surrogate,
// a code point above U+10FFFF.
bool Continues(unsigned char lead, unsigned char b, bool first) {
  if ((b & 0xC0) != 0x80) return false;
  if (!first) return true;
  switch (lead) {
    case 0xE0: return b >= 0xA0;
    case 0xED: return b <= 0x9F;
    case 0xF0: return b >= 0x90;
    case 0xF4: return b <= 0x8F;
    default: return true;
  }
}

}  // namespace

void Utf8Input::Translate(std::string_view utf8, std::string& out) {
  for (unsigned char b : utf8) {
    if (need_ > 0 && Continues(static_cast<unsigned char>(raw_[0]), b, have_ == 1)) {
      raw_[have_++] = static_cast<char>(b);
      if (have_ < need_) continue;
      char32_t cp = static_cast<unsigned char>(raw_[0]) & (0x7F >> need_);
      for (int i = 1; i < need_; ++i) cp = cp << 6 | (static_cast<unsigned char>(raw_[i]) & 0x3F);
      out.push_back(static_cast<char>(UnicodeToCp437(cp)));
      have_ = need_ = 0;
      continue;
    }
    if (need_ > 0) {
      // Cut short: what came was no UTF-8 character.
      out.append(raw_, have_);
      have_ = need_ = 0;
    }
    if (b >= 0xC2 && b <= 0xF4) {
      raw_[0] = static_cast<char>(b);
      have_ = 1;
      need_ = b >= 0xF0 ? 4 : (b >= 0xE0 ? 3 : 2);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
}

}  // namespace korvel::platform
