// The integrity seal of an index record: CRC-32 (register preset 0x0FFFFFFF)
// and CRC-16/XMODEM over bytes 0-168, stored as upper-case hexadecimal texts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/news_record.h"

namespace korvel {

// How long runs are summed: the fastest way, by carry-less multiplication
// where the processor has it, or by the tables. Both give the same sums;
// the choice lets each way be checked.
enum class SumWay : uint8_t { kFastest, kTables };
// Whether the fastest way folds on this processor.
bool SealFolding();

uint16_t Crc16Update(uint16_t reg, const uint8_t* data, size_t n);  // augmented table step
uint32_t Crc32Update(uint32_t reg, const uint8_t* data, size_t n);  // reflected table step
// Over data + two zero bytes.
uint16_t Crc16Xmodem(const uint8_t* data, size_t n, SumWay way = SumWay::kFastest);
// Preset 0x0FFFFFFF, complemented.
uint32_t Crc32Seal(const uint8_t* data, size_t n, SumWay way = SumWay::kFastest);
// Preset 0xFFFFFFFF, complemented.
uint32_t Crc32Standard(const uint8_t* data, size_t n, SumWay way = SumWay::kFastest);
// Crc32Update's step over a run of any length, folded where that is faster:
// for a sum built up a piece at a time.
uint32_t Crc32Extend(uint32_t reg, const uint8_t* data, size_t n);

void ApplySeal(NewsIndexRecord& record, SumWay way = SumWay::kFastest);
bool CheckSeal(const NewsIndexRecord& record, SumWay way = SumWay::kFastest);

}  // namespace korvel
