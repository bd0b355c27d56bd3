// The record seal: two checksums over bytes 0-168, by tables, or by
// carry-less multiplication where the processor has it.
#include "store/seal.h"

#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvel {

namespace {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc32Table = MakeCrc32Table();
constexpr auto kCrc16Table = MakeCrc16Table();

// Eight-byte steps: table k gives a byte's effect after k more zero bytes.
// Every record read is checked, so the seal sits on the hot path of READ,
// EXPORT and PACK.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Slices() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = MakeCrc32Table();
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrc16Slices() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  t[0] = MakeCrc16Table();
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}

constexpr auto kCrc32Slices = MakeCrc32Slices();
constexpr auto kCrc16Slices = MakeCrc16Slices();

// Reflected CRC-32 register over the bytes, eight at a time.
uint32_t Crc32Table(uint32_t reg, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint32_t lo = reg ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    reg = kCrc32Slices[7][lo & 0xFF] ^ kCrc32Slices[6][(lo >> 8) & 0xFF] ^
          kCrc32Slices[5][(lo >> 16) & 0xFF] ^ kCrc32Slices[4][lo >> 24] ^ kCrc32Slices[3][p[4]] ^
          kCrc32Slices[2][p[5]] ^ kCrc32Slices[1][p[6]] ^ kCrc32Slices[0][p[7]];
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) reg = kCrc32Table[(reg ^ *p) & 0xFF] ^ (reg >> 8);
  return reg;
}

// CRC-16/XMODEM in its direct form (equal to the augmented form followed by
// two zero bytes), eight bytes at a time.
uint16_t Crc16Table(uint16_t reg, const uint8_t* p, size_t n) {
  while (n >= 8) {
    reg = static_cast<uint16_t>(
        kCrc16Slices[7][(reg >> 8) ^ p[0]] ^ kCrc16Slices[6][(reg & 0xFF) ^ p[1]] ^
        kCrc16Slices[5][p[2]] ^ kCrc16Slices[4][p[3]] ^ kCrc16Slices[3][p[4]] ^
        kCrc16Slices[2][p[5]] ^ kCrc16Slices[1][p[6]] ^ kCrc16Slices[0][p[7]]);
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) reg = static_cast<uint16_t>((reg << 8) ^ kCrc16Table[(reg >> 8) ^ *p]);
  return reg;
}

#if defined(__x86_64__)
#define KORVEL_SEAL_FOLD 1

// Carry-less folding. The text is taken as if it began with enough zero
// bytes to make whole 16-byte blocks: with the register 0 a CRC ignores
// leading zero bits, and the register preset goes into the first four real
// bytes instead. A block A followed by a block B is A * x^128 + B: the two
// halves of A are multiplied by x^192 and x^128 reduced by the polynomial and
// added to B, so the blocks fold into one with the same remainder. That
// block times x^width is then reduced in two more folds and a Barrett step.

// x^k modulo the polynomial of the given width (its x^width term in poly).
constexpr uint64_t PowerMod(int k, uint64_t poly, int width) {
  uint64_t r = 1;
  for (int i = 0; i < k; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << width)) r ^= poly;
  }
  return r;
}

// The quotient of x^64 by the polynomial. Its x^64 term goes first, which
// leaves a remainder below x^64.
constexpr uint64_t Barrett(uint64_t poly, int width) {
  uint64_t q = uint64_t{1} << (64 - width);
  uint64_t r = poly << (64 - width);  // x^64 itself shifts out
  for (int bit = 63; bit >= width; --bit) {
    if ((r >> bit) & 1) {
      q |= uint64_t{1} << (bit - width);
      r ^= poly << (bit - width);
    }
  }
  return q;
}

// A remainder of at most 32 terms in the bit order of the reflected CRC,
// for a multiplier whose product comes out one place too high: x^d sits at
// bit 63 - d.
constexpr uint64_t Reflected(uint64_t remainder) {
  uint64_t c = 0;
  for (int d = 0; d < 32; ++d)
    if (remainder & (uint64_t{1} << d)) c |= uint64_t{1} << (63 - d);
  return c;
}

constexpr uint64_t kPoly32 = 0x104C11DB7u;
constexpr uint64_t kPoly16 = 0x11021u;
// Low lane: multiplier of the block's first (higher) half, high lane: of its
// second half. The reflected product carries one factor x, hence 191 and 127.
constexpr uint64_t kFold32First = Reflected(PowerMod(191, kPoly32, 32));
constexpr uint64_t kFold32Second = Reflected(PowerMod(127, kPoly32, 32));
// Natural bit order: the high lane is the block's first half.
constexpr uint64_t kFold16First = PowerMod(192, kPoly16, 16);
constexpr uint64_t kFold16Second = PowerMod(128, kPoly16, 16);

using Vec = __m128i;
#define KORVEL_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

KORVEL_FOLD_TARGET inline Vec Fold32(Vec state, Vec next) {
  const Vec k = _mm_set_epi64x(static_cast<long long>(kFold32Second), static_cast<long long>(kFold32First));
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(state, k, 0x00), _mm_clmulepi64_si128(state, k, 0x11)),
                       next);
}

KORVEL_FOLD_TARGET inline Vec Fold16(Vec state, Vec next) {
  const Vec k = _mm_set_epi64x(static_cast<long long>(kFold16First), static_cast<long long>(kFold16Second));
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(state, k, 0x11), _mm_clmulepi64_si128(state, k, 0x00)),
                       next);
}

// Sixteen bytes as one number with the first byte's top bit highest.
KORVEL_FOLD_TARGET inline Vec BigEndian(Vec bytes) {
  const Vec reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(bytes, reverse);
}

// All 128 bits in the opposite order: the reflected block in natural order.
KORVEL_FOLD_TARGET inline Vec ReverseBits(Vec v) {
  const Vec nibbles = _mm_set_epi8(15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0);
  const Vec low = _mm_set1_epi8(0x0F);
  Vec lo = _mm_shuffle_epi8(nibbles, _mm_and_si128(v, low));
  Vec hi = _mm_shuffle_epi8(nibbles, _mm_and_si128(_mm_srli_epi16(v, 4), low));
  return BigEndian(_mm_or_si128(_mm_slli_epi16(lo, 4), hi));
}

KORVEL_FOLD_TARGET inline Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }

KORVEL_FOLD_TARGET inline uint64_t Low64(Vec v) { return static_cast<uint64_t>(_mm_cvtsi128_si64(v)); }

// Sixteen bytes moved up by `pad` places, zeros below them.
KORVEL_FOLD_TARGET inline Vec MovedUp(Vec bytes, size_t pad) {
  alignas(16) static const int8_t kMoves[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                -1, -1, -1, -1, -1, 0,  1,  2,  3,  4,  5,
                                                6,  7,  8,  9,  10, 11, 12, 13, 14, 15};
  return _mm_shuffle_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const Vec*>(kMoves + 16 - pad)));
}

// A folded block in natural order times x^width, modulo the polynomial.
template <int Width, uint64_t Poly>
KORVEL_FOLD_TARGET inline uint32_t Reduce(Vec state) {
  constexpr int kBytes = Width / 8;
  static_assert(Width == 16 || Width == 32, "the two seal sums");
  constexpr uint64_t kHigh = PowerMod(64 + Width, Poly, Width);  // for the upper half
  constexpr uint64_t kCarry = PowerMod(64, Poly, Width);         // for what rises past 64 bits
  constexpr uint64_t kQuotient = Barrett(Poly, Width);
  const Vec k = _mm_set_epi64x(static_cast<long long>(kCarry), static_cast<long long>(kHigh));
  // (upper * x^64 + lower) * x^width: the upper half is folded down, the
  // lower one moved up.
  Vec u = _mm_xor_si128(_mm_clmulepi64_si128(state, k, 0x01), _mm_slli_si128(_mm_move_epi64(state), kBytes));
  // At most width - 1 bits above 64 are left; folded down again.
  Vec v = _mm_xor_si128(_mm_clmulepi64_si128(u, k, 0x11), _mm_move_epi64(u));
  // Barrett: the quotient of v by the polynomial from v's upper part.
  const Vec mu = _mm_set_epi64x(static_cast<long long>(Poly), static_cast<long long>(kQuotient));
  Vec q = _mm_srli_si128(_mm_clmulepi64_si128(_mm_srli_si128(v, kBytes), mu, 0x00), 8 - kBytes);
  Vec r = _mm_xor_si128(v, _mm_clmulepi64_si128(q, mu, 0x10));
  return static_cast<uint32_t>(Low64(r) & ((uint64_t{1} << Width) - 1));
}

uint32_t Reflect32(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  return __builtin_bswap32(v);
}

// Both checks need at least one whole block.
constexpr size_t kFoldMin = 16;

// The zero bytes that make whole blocks.
inline size_t Padding(size_t n) { return (16 - n % 16) % 16; }

// The register after the bytes, from `reg`; n >= 16.
KORVEL_FOLD_TARGET uint32_t Crc32Fold(uint32_t reg, const uint8_t* p, size_t n) {
  // The preset must lie within the first block: one to three bytes before
  // whole blocks go through the table instead.
  if (Padding(n) > 12) {
    const size_t head = n % 16;
    reg = Crc32Table(reg, p, head);
    p += head;
    n -= head;
  }
  const size_t pad = Padding(n);
  const size_t blocks = (n + pad) / 16;
  Vec state = MovedUp(_mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg))), pad);
  const uint8_t* next = p + 16 - pad;
  for (size_t b = 1; b < blocks; ++b, next += 16) state = Fold32(state, Load(next));
  return Reflect32(Reduce<32, kPoly32>(ReverseBits(state)));
}

KORVEL_FOLD_TARGET uint16_t Crc16Fold(const uint8_t* p, size_t n) {
  const size_t pad = Padding(n);
  const size_t blocks = (n + pad) / 16;
  Vec state = BigEndian(MovedUp(Load(p), pad));
  const uint8_t* next = p + 16 - pad;
  for (size_t b = 1; b < blocks; ++b, next += 16) state = Fold16(state, BigEndian(Load(next)));
  return static_cast<uint16_t>(Reduce<16, kPoly16>(state));
}

// The seal's two sums in one pass over the bytes.
KORVEL_FOLD_TARGET void SealFold(const uint8_t* p, size_t n, uint32_t& crc32, uint16_t& crc16) {
  const size_t pad = Padding(n);
  if (pad > 12) {
    crc32 = ~Crc32Fold(0x0FFFFFFFu, p, n);
    crc16 = Crc16Fold(p, n);
    return;
  }
  const size_t blocks = (n + pad) / 16;
  Vec first = Load(p);
  Vec s32 = MovedUp(_mm_xor_si128(first, _mm_cvtsi32_si128(static_cast<int>(0x0FFFFFFFu))), pad);
  Vec s16 = BigEndian(MovedUp(first, pad));
  const uint8_t* next = p + 16 - pad;
  for (size_t b = 1; b < blocks; ++b, next += 16) {
    Vec block = Load(next);
    s32 = Fold32(s32, block);
    s16 = Fold16(s16, BigEndian(block));
  }
  crc32 = ~Reflect32(Reduce<32, kPoly32>(ReverseBits(s32)));
  crc16 = static_cast<uint16_t>(Reduce<16, kPoly16>(s16));
}

bool CanFold() {
  static const bool can = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  }();
  return can;
}
#endif

// Whether a run of n bytes is summed by folding, the given way.
bool Folds([[maybe_unused]] SumWay way, [[maybe_unused]] size_t n) {
#ifdef KORVEL_SEAL_FOLD
  return way == SumWay::kFastest && n >= kFoldMin && CanFold();
#else
  return false;
#endif
}

uint32_t Crc32Run(uint32_t reg, const uint8_t* p, size_t n, SumWay way) {
#ifdef KORVEL_SEAL_FOLD
  if (Folds(way, n)) return Crc32Fold(reg, p, n);
#endif
  return Crc32Table(reg, p, n);
}

uint16_t Crc16Run(const uint8_t* p, size_t n, SumWay way) {
#ifdef KORVEL_SEAL_FOLD
  if (Folds(way, n)) return Crc16Fold(p, n);
#endif
  return Crc16Table(0, p, n);
}

void SealSums(const uint8_t* p, size_t n, uint32_t& crc32, uint16_t& crc16, SumWay way) {
#ifdef KORVEL_SEAL_FOLD
  if (Folds(way, n)) {
    SealFold(p, n, crc32, crc16);
    return;
  }
#endif
  crc32 = ~Crc32Table(0x0FFFFFFFu, p, n);
  crc16 = Crc16Table(0, p, n);
}

void HexDigits(uint32_t value, int digits, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
}

// Upper-case hexadecimal, most significant digit first. Kept here so that the
// record format library stays free of other units.
std::string UpperHex(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    s[static_cast<size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return s;
}

}  // namespace

bool SealFolding() {
#ifdef KORVEL_SEAL_FOLD
  return CanFold();
#else
  return false;
#endif
}

uint16_t Crc16Update(uint16_t reg, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i)
    reg = static_cast<uint16_t>(((reg << 8) | data[i]) ^ kCrc16Table[reg >> 8]);
  return reg;
}

uint32_t Crc32Update(uint32_t reg, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) reg = kCrc32Table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint16_t Crc16Xmodem(const uint8_t* data, size_t n, SumWay way) { return Crc16Run(data, n, way); }

uint32_t Crc32Seal(const uint8_t* data, size_t n, SumWay way) { return ~Crc32Run(0x0FFFFFFFu, data, n, way); }

uint32_t Crc32Standard(const uint8_t* data, size_t n, SumWay way) { return ~Crc32Run(0xFFFFFFFFu, data, n, way); }

uint32_t Crc32Extend(uint32_t reg, const uint8_t* data, size_t n) { return Crc32Run(reg, data, n, SumWay::kFastest); }

void ApplySeal(NewsIndexRecord& record, SumWay way) {
  uint32_t crc32;
  uint16_t crc16;
  SealSums(record.bytes.data(), NewsIndexRecord::kSealedBytes, crc32, crc16, way);
  record.SetSealCrc32(UpperHex(crc32, 8));
  record.SetSealCrc16(UpperHex(crc16, 4));
}

bool CheckSeal(const NewsIndexRecord& record, SumWay way) {
  const uint8_t* p = record.bytes.data();
  // The stored texts are compared as texts: length bytes and upper-case digits
  // must match exactly, the CRC-32 first.
  if (record.bytes[170] != 8 || record.bytes[179] != 4) return false;
  uint32_t crc32;
  uint16_t crc16;
  SealSums(p, NewsIndexRecord::kSealedBytes, crc32, crc16, way);
  char digits[8];
  HexDigits(crc32, 8, digits);
  if (std::memcmp(digits, p + 171, 8) != 0) return false;
  HexDigits(crc16, 4, digits);
  return std::memcmp(digits, p + 180, 4) == 0;
}

}  // namespace korvel
