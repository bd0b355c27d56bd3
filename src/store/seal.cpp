// The record seal: two table-driven checksums over bytes 0-168.
#include "store/seal.h"

#include <array>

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

uint16_t Crc16Xmodem(const uint8_t* data, size_t n) {
  static const uint8_t kTwoZeros[2] = {0, 0};
  return Crc16Update(Crc16Update(0, data, n), kTwoZeros, 2);
}

uint32_t Crc32Seal(const uint8_t* data, size_t n) { return ~Crc32Update(0x0FFFFFFFu, data, n); }

uint32_t Crc32Standard(const uint8_t* data, size_t n) { return ~Crc32Update(0xFFFFFFFFu, data, n); }

void ApplySeal(NewsIndexRecord& record) {
  const uint8_t* p = record.bytes.data();
  record.SetSealCrc32(UpperHex(Crc32Seal(p, NewsIndexRecord::kSealedBytes), 8));
  record.SetSealCrc16(UpperHex(Crc16Xmodem(p, NewsIndexRecord::kSealedBytes), 4));
}

bool CheckSeal(const NewsIndexRecord& record) {
  const uint8_t* p = record.bytes.data();
  // The stored texts are compared as texts: length bytes and upper-case digits
  // must match exactly.
  if (record.bytes[170] != 8 || record.bytes[179] != 4) return false;
  if (record.SealCrc32() != UpperHex(Crc32Seal(p, NewsIndexRecord::kSealedBytes), 8)) return false;
  return record.SealCrc16() == UpperHex(Crc16Xmodem(p, NewsIndexRecord::kSealedBytes), 4);
}

}  // namespace korvel
