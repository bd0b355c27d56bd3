// The key decoder against a decoding written here from the rules of the
// keys, on the whole input at once: bytes as characters (DEL as BS), the
// terminal's sequences as the PC scan code, sequences of keys the PC has
// not dropped whole, broken ones as the bytes that came. The input comes in
// pieces at times of their own, with or without a look in between that
// found nothing (a tick); a tick after the time an unfinished sequence waits
// for (counted from its last byte) settles that sequence as its bytes. So
// the keys of any split and any timing are those of the decoding of the
// pieces between such settlings, and the decoder says a sequence is
// unfinished, with its deadline, exactly when the decoding has one open.
//
// Input: the bytes; the pieces and their times are taken from its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/screen/key_decoder.h"

namespace {

using fuzz_check::Check;
using korvel::platform::KeyDecoder;
using korvel::platform::TerminalKey;

constexpr unsigned char kEsc = 27;
constexpr size_t kLongestSequence = 16;  // ESC and everything up to its final byte

// PC scan codes.
uint8_t LetterScan(unsigned char final) {
  switch (final) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // home
    case 'F': return 79;  // end
    case 'P': return 59;  // F1-F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case 'Z': return 15;  // shift tab
    default: return 0;
  }
}

uint8_t TildeScan(long n) {
  static const struct {
    long n;
    uint8_t scan;
  } kKeys[] = {{1, 71}, {7, 71}, {2, 82},  {3, 83},  {4, 79},  {8, 79},  {5, 73},  {6, 81},  {11, 59}, {12, 60},
               {13, 61}, {14, 62}, {15, 63}, {17, 64}, {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134}};
  for (const auto& k : kKeys)
    if (k.n == n) return k.scan;
  return 0;
}

// The number a "~" sequence starts with: blanks, a sign, digits. One too
// large for any key is no key.
long LeadingNumber(std::string_view params) {
  size_t i = 0;
  while (i < params.size() && params[i] == ' ') ++i;
  bool negative = false;
  if (i < params.size() && (params[i] == '+' || params[i] == '-')) negative = params[i++] == '-';
  long n = 0;
  for (; i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i) {
    n = n * 10 + (params[i] - '0');
    if (n > 1000) return 0;
  }
  return negative ? -n : n;
}

struct Decoded {
  std::vector<TerminalKey> keys;
  size_t open = std::string_view::npos;  // where an unfinished sequence starts
};

void Extended(Decoded& d, uint8_t scan) {
  if (scan != 0) d.keys.push_back(TerminalKey{0, scan});
}

void Character(std::vector<TerminalKey>& keys, unsigned char c) { keys.push_back(TerminalKey{c, 0}); }

// The keys of bytes that came together; a sequence still open at the end is
// left open.
Decoded Decode(std::string_view s) {
  Decoded d;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b != kEsc) {
      Character(d.keys, b == 127 ? 8 : b);
      ++i;
      continue;
    }
    if (i + 1 == n) {
      d.open = i;
      break;
    }
    const char kind = s[i + 1];
    if (kind != '[' && kind != 'O') {
      Character(d.keys, kEsc);  // the Esc key; the next byte stands for itself
      ++i;
      continue;
    }
    if (i + 2 == n) {
      d.open = i;
      break;
    }
    if (kind == '[' && s[i + 2] == '[') {  // the Linux console's F1-F5: one more byte
      if (i + 3 == n) {
        d.open = i;
        break;
      }
      const unsigned char final = static_cast<unsigned char>(s[i + 3]);
      if (final >= 'A' && final <= 'E') Extended(d, static_cast<uint8_t>(59 + (final - 'A')));
      i += 4;
      continue;
    }
    // A final byte after parameters: for SS3 digits and the like only.
    const unsigned char firstParameter = kind == 'O' ? 0x30 : 0x20;
    size_t j = i + 2;
    bool broken = false;
    for (; j < n; ++j) {
      const unsigned char c = static_cast<unsigned char>(s[j]);
      if (c >= 0x40 && c <= 0x7E) break;
      if (c >= firstParameter && c <= 0x3F && j - i + 1 < kLongestSequence) continue;
      broken = true;
      break;
    }
    if (j == n) {
      d.open = i;
      break;
    }
    if (broken) {
      for (size_t k = i; k < j; ++k) Character(d.keys, static_cast<unsigned char>(s[k]));
      i = j;  // the byte that broke it stands for itself
      continue;
    }
    const std::string_view params = s.substr(i + 2, j - i - 2);
    const unsigned char final = static_cast<unsigned char>(s[j]);
    if (kind == 'O' && final == 'M')
      Character(d.keys, '\r');  // keypad Enter
    else if (kind == 'O')
      Extended(d, LetterScan(final));
    else
      Extended(d, final == '~' ? TildeScan(LeadingNumber(params)) : LetterScan(final));
    i = j + 1;
  }
  return d;
}

// The model's state: the bytes of an open sequence and when its last byte
// came.
struct Model {
  std::string open;
  int64_t last = 0;
  std::vector<TerminalKey> keys;

  void Settle() {
    for (char c : open) Character(keys, static_cast<unsigned char>(c));
    open.clear();
  }
  void Tick(int64_t now) {
    if (!open.empty() && now >= last + KeyDecoder::kEscTimeoutMs) Settle();
  }
  void Feed(std::string_view piece, int64_t now) {
    const std::string text = open + std::string(piece);
    const Decoded d = Decode(text);
    keys.insert(keys.end(), d.keys.begin(), d.keys.end());
    open = d.open == std::string_view::npos ? std::string() : text.substr(d.open);
    // A sequence still open after a piece ends with the piece's last byte.
    if (!open.empty() && !piece.empty()) last = now;
  }
};

std::vector<TerminalKey> Drain(KeyDecoder& decoder) {
  std::vector<TerminalKey> keys;
  TerminalKey key;
  while (decoder.Next(key)) keys.push_back(key);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string bytes = in.ConsumeRandomLengthString(size);
  KeyDecoder decoder;
  Model model;
  std::vector<TerminalKey> got;
  int64_t now = 1000;
  size_t at = 0;
  auto take = [&] {
    const std::vector<TerminalKey> keys = Drain(decoder);
    got.insert(got.end(), keys.begin(), keys.end());
  };
  while (at < bytes.size()) {
    const size_t length = in.remaining_bytes() > 0 ? in.ConsumeIntegralInRange<size_t>(1, 8) : bytes.size() - at;
    const std::string_view piece = std::string_view(bytes).substr(at, length);
    at += piece.size();
    decoder.Feed(piece, now);
    model.Feed(piece, now);
    take();
    Check(got == model.keys);
    Check(decoder.Unfinished() == !model.open.empty());
    Check(!decoder.Unfinished() || decoder.Deadline() == model.last + KeyDecoder::kEscTimeoutMs);
    // The next piece comes at once, or a little later, or after the wait;
    // a look that finds nothing may come between.
    now += in.remaining_bytes() > 0 ? in.ConsumeIntegralInRange<int64_t>(0, 2 * KeyDecoder::kEscTimeoutMs) : 0;
    if (in.remaining_bytes() > 0 && in.ConsumeBool()) {
      decoder.Tick(now);
      model.Tick(now);
      take();
      Check(got == model.keys);
    }
  }
  now += KeyDecoder::kEscTimeoutMs;
  decoder.Tick(now);
  model.Settle();
  take();
  Check(got == model.keys && !decoder.Unfinished());
  return 0;
}
