// Checks of a record kept as its raw bytes with accessors, against the
// record's layout written out here field by field: offset, width, kind.
// - each accessor reads what the layout puts at its place;
// - a record built anew from what the accessors read is the record itself,
//   but for what carries no meaning (bytes behind a counted string's length,
//   a boolean's value other than 0 and 1), which is then zero and 0 or 1;
// - storing a value gives it back (a text cut to its field) and changes no
//   byte outside the field.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"

namespace record_fields {

using fuzz_check::Check;

template <class Record>
struct Layout {
  struct Text {
    size_t offset, max;
    std::string (Record::*get)() const;
    void (Record::*set)(std::string_view);
  };
  struct Flag {
    size_t offset;
    bool (Record::*get)() const;
    void (Record::*set)(bool);
  };
  struct Byte {
    size_t offset;
    uint8_t (Record::*get)() const;
    void (Record::*set)(uint8_t);
  };
  struct Number {  // signed 32-bit, little-endian
    size_t offset;
    int32_t (Record::*get)() const;
    void (Record::*set)(int32_t);
  };
  struct Reserved {
    size_t offset, width;
  };
  std::vector<Text> texts;
  std::vector<Flag> flags;
  std::vector<Byte> bytes;
  std::vector<Number> numbers;
  std::vector<Reserved> reserved;

  // Every byte of the record belongs to exactly one field.
  void CheckCovers() const {
    std::vector<int> owners(Record::kSize, 0);
    auto own = [&](size_t offset, size_t width) {
      for (size_t i = offset; i < offset + width; ++i) ++owners.at(i);
    };
    for (const Text& f : texts) own(f.offset, f.max + 1);
    for (const Flag& f : flags) own(f.offset, 1);
    for (const Byte& f : bytes) own(f.offset, 1);
    for (const Number& f : numbers) own(f.offset, 4);
    for (const Reserved& f : reserved) own(f.offset, f.width);
    Check(std::all_of(owners.begin(), owners.end(), [](int n) { return n == 1; }));
  }

  // The layout's reading of the raw bytes.
  static std::string TextAt(const Record& r, const Text& f) {
    const size_t length = std::min<size_t>(r.bytes[f.offset], f.max);
    return std::string(reinterpret_cast<const char*>(&r.bytes[f.offset + 1]), length);
  }
  static int32_t NumberAt(const Record& r, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | r.bytes[offset + static_cast<size_t>(i)];
    return static_cast<int32_t>(v);
  }

  void CheckReading(const Record& r) const {
    for (const Text& f : texts) Check((r.*f.get)() == TextAt(r, f));
    for (const Flag& f : flags) Check((r.*f.get)() == (r.bytes[f.offset] != 0));
    for (const Byte& f : bytes) Check((r.*f.get)() == r.bytes[f.offset]);
    for (const Number& f : numbers) Check((r.*f.get)() == NumberAt(r, f.offset));
  }

  void CheckRebuilt(const Record& r) const {
    Record rebuilt{};
    Record meaningful = r;
    for (const Text& f : texts) {
      (rebuilt.*f.set)((r.*f.get)());
      const size_t length = std::min<size_t>(r.bytes[f.offset], f.max);
      meaningful.bytes[f.offset] = static_cast<uint8_t>(length);
      std::fill(&meaningful.bytes[f.offset + 1 + length], &meaningful.bytes[f.offset + 1 + f.max], 0);
    }
    for (const Flag& f : flags) {
      (rebuilt.*f.set)((r.*f.get)());
      meaningful.bytes[f.offset] = r.bytes[f.offset] != 0 ? 1 : 0;
    }
    for (const Byte& f : bytes) (rebuilt.*f.set)((r.*f.get)());
    for (const Number& f : numbers) (rebuilt.*f.set)((r.*f.get)());
    for (const Reserved& f : reserved)
      std::copy(&r.bytes[f.offset], &r.bytes[f.offset + f.width], &rebuilt.bytes[f.offset]);
    Check(rebuilt.bytes == meaningful.bytes);
  }

  // Stores values the input picks, one field at a time.
  void CheckStoring(Record r, FuzzedDataProvider& in) const {
    const size_t fields = texts.size() + flags.size() + bytes.size() + numbers.size();
    while (in.remaining_bytes() > 0) {
      const Record before = r;
      size_t pick = in.ConsumeIntegralInRange<size_t>(0, fields - 1);
      size_t offset = 0, width = 0;
      if (pick < texts.size()) {
        const Text& f = texts[pick];
        const std::string value = in.ConsumeRandomLengthString(2 * f.max);
        (r.*f.set)(value);
        Check((r.*f.get)() == value.substr(0, f.max));
        offset = f.offset;
        width = f.max + 1;
      } else if ((pick -= texts.size()) < flags.size()) {
        const Flag& f = flags[pick];
        const bool value = in.ConsumeBool();
        (r.*f.set)(value);
        Check((r.*f.get)() == value && r.bytes[f.offset] == (value ? 1 : 0));
        offset = f.offset;
        width = 1;
      } else if ((pick -= flags.size()) < bytes.size()) {
        const Byte& f = bytes[pick];
        const uint8_t value = in.ConsumeIntegral<uint8_t>();
        (r.*f.set)(value);
        Check((r.*f.get)() == value);
        offset = f.offset;
        width = 1;
      } else {
        const Number& f = numbers[pick - bytes.size()];
        const int32_t value = in.ConsumeIntegral<int32_t>();
        (r.*f.set)(value);
        Check((r.*f.get)() == value && NumberAt(r, f.offset) == value);
        offset = f.offset;
        width = 4;
      }
      for (size_t i = 0; i < Record::kSize; ++i)
        if (i < offset || i >= offset + width) Check(r.bytes[i] == before.bytes[i]);
    }
  }
};

// The record of the input's first bytes (zero where it is shorter).
template <class Record>
Record RecordOf(FuzzedDataProvider& in) {
  Record r{};
  const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(Record::kSize);
  std::copy(raw.begin(), raw.end(), r.bytes.begin());
  return r;
}

}  // namespace record_fields
