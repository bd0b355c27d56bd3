// The integrity seal of an index record: CRC-32 (register preset 0x0FFFFFFF)
// and CRC-16/XMODEM over bytes 0-168, stored as upper-case hexadecimal texts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/news_record.h"

namespace korvel {

uint16_t Crc16Update(uint16_t reg, const uint8_t* data, size_t n);  // augmented table step
uint32_t Crc32Update(uint32_t reg, const uint8_t* data, size_t n);  // reflected table step
uint16_t Crc16Xmodem(const uint8_t* data, size_t n);  // over data + two zero bytes
uint32_t Crc32Seal(const uint8_t* data, size_t n);    // preset 0x0FFFFFFF, complemented
uint32_t Crc32Standard(const uint8_t* data, size_t n);  // preset 0xFFFFFFFF, complemented
// Crc32Update's step over a run of any length, folded where that is faster:
// for a sum built up a piece at a time.
uint32_t Crc32Extend(uint32_t reg, const uint8_t* data, size_t n);

// Whether long runs are summed by carry-less multiplication (when the
// processor has it) rather than by the tables; on by default. Both give the
// same sums: the switch lets each way be checked.
bool SealFolding();
void SetSealFolding(bool on);

void ApplySeal(NewsIndexRecord& record);
bool CheckSeal(const NewsIndexRecord& record);

}  // namespace korvel
