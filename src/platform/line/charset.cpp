#include "platform/line/charset.h"

#include <cstdint>
#include <cstring>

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

// Two bytes in a row from 0x40-0x7E, "[" left out, end whatever code the
// caller's terminal was reading (a CSI ends at the first, an AVATAR code's
// arguments with the second at the latest), and are text where none was:
// after such a pair the reader is in the ground state whatever came before.
// Text is full of such pairs, so whether a byte is text is known by
// reading from the last pair before it, never from further back.
constexpr bool EndsCodes(unsigned char b) { return b >= 0x40 && b <= 0x7E && b != '['; }

consteval bool PairsEndEveryCode(const codes::Table& table) {
  for (size_t s = 0; s < codes::kStates; ++s) {
    // A lead that may turn out to be text would be kept back across
    // pieces; this table has none, so a state is all there is to carry.
    if (table.Undecided(static_cast<codes::State>(s))) return false;
    for (unsigned first = 0x40; first <= 0x7E; ++first)
      for (unsigned second = 0x40; second <= 0x7E; ++second) {
        if (!EndsCodes(static_cast<unsigned char>(first)) || !EndsCodes(static_cast<unsigned char>(second))) continue;
        const codes::State after = table.NextOf(table.NextOf(static_cast<codes::State>(s), first), second);
        if (after != codes::State::kGround) return false;
      }
  }
  for (unsigned b = 128; b < 256; ++b)
    if (table.ActionOf(codes::State::kGround, b) != codes::Action::kPrint) return false;
  return true;
}
static_assert(PairsEndEveryCode(codes::kCallerTerminal));

// Where the reader stands after `bytes` does not matter here, only where.
struct StateOnly {
  void Text(std::string_view) {}
  void Code(std::string_view) {}
  void CodePart(std::string_view, bool) {}
  void Dropped() {}
};

// Just after the last such pair in p[from, to), or `from` when there is none.
size_t AfterLastPair(const char* p, size_t from, size_t to) {
  for (size_t i = to; i >= from + 2; --i)
    if (EndsCodes(static_cast<unsigned char>(p[i - 1])) && EndsCodes(static_cast<unsigned char>(p[i - 2]))) return i;
  return from;
}

}  // namespace

char* Utf8Output::TranslateTo(std::string_view piece, char* to) {
  const char* const p = piece.data();
  const size_t n = piece.size();
  const UpperHalf& upper = Upper();
  StateOnly state;
  size_t copied = 0;  // the bytes before it are written
  size_t read = 0;    // the reader stands at this byte
  for (size_t i = NextUpper(p, 0, n); i < n; i = NextUpper(p, i + 1, n)) {
    const size_t from = AfterLastPair(p, read, i);
    if (from > read) codes_.Reset();
    codes_.Read(std::string_view(p + from, i - from), state);
    read = i + 1;
    if (!codes_.InText()) {
      codes_.Read(std::string_view(p + i, 1), state);  // a code's byte, copied as it is
      continue;
    }
    std::memcpy(to, p + copied, i - copied);
    to += i - copied;
    const unsigned b = static_cast<unsigned char>(p[i]) - 128u;
    std::memcpy(to, upper.bytes[b], 3);
    to += upper.length[b];
    copied = i + 1;
  }
  std::memcpy(to, p + copied, n - copied);
  to += n - copied;
  // Where the next piece goes on from.
  const size_t from = AfterLastPair(p, read, n);
  if (from > read) codes_.Reset();
  codes_.Read(std::string_view(p + from, n - from), state);
  return to;
}

void Utf8Output::Translate(std::string_view cp437, ByteBuffer& out) {
  if (cp437.empty()) return;
  out.Commit(TranslateTo(cp437, out.Room(3 * cp437.size())));
}

void Utf8Output::Translate(std::string_view cp437, std::string& out) {
  const size_t before = out.size();
  out.resize(before + 3 * cp437.size());
  char* const end = TranslateTo(cp437, out.data() + before);
  out.resize(static_cast<size_t>(end - out.data()));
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
