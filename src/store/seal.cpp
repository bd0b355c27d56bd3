// The record seal: two table-driven checksums over bytes 0-168.
#include "store/seal.h"

#include <array>
#include <cstring>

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
uint32_t Crc32Run(uint32_t reg, const uint8_t* p, size_t n) {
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
uint16_t Crc16Run(const uint8_t* p, size_t n) {
  uint16_t reg = 0;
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

uint16_t Crc16Update(uint16_t reg, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i)
    reg = static_cast<uint16_t>(((reg << 8) | data[i]) ^ kCrc16Table[reg >> 8]);
  return reg;
}

uint32_t Crc32Update(uint32_t reg, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) reg = kCrc32Table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint16_t Crc16Xmodem(const uint8_t* data, size_t n) { return Crc16Run(data, n); }

uint32_t Crc32Seal(const uint8_t* data, size_t n) { return ~Crc32Run(0x0FFFFFFFu, data, n); }

uint32_t Crc32Standard(const uint8_t* data, size_t n) { return ~Crc32Run(0xFFFFFFFFu, data, n); }

void ApplySeal(NewsIndexRecord& record) {
  const uint8_t* p = record.bytes.data();
  record.SetSealCrc32(UpperHex(Crc32Seal(p, NewsIndexRecord::kSealedBytes), 8));
  record.SetSealCrc16(UpperHex(Crc16Xmodem(p, NewsIndexRecord::kSealedBytes), 4));
}

bool CheckSeal(const NewsIndexRecord& record) {
  const uint8_t* p = record.bytes.data();
  // The stored texts are compared as texts: length bytes and upper-case digits
  // must match exactly, the CRC-32 first.
  if (record.bytes[170] != 8 || record.bytes[179] != 4) return false;
  char digits[8];
  HexDigits(Crc32Seal(p, NewsIndexRecord::kSealedBytes), 8, digits);
  if (std::memcmp(digits, p + 171, 8) != 0) return false;
  HexDigits(Crc16Xmodem(p, NewsIndexRecord::kSealedBytes), 4, digits);
  return std::memcmp(digits, p + 180, 4) == 0;
}

}  // namespace korvel
