// Pipe-coded text turned into what the caller and the console get: a
// tokenizer splits the text into runs of text and colour codes, the
// emulation's encoder turns each code into the caller's bytes, and two sinks
// take each side in place: the caller's bytes (written where the line's
// queue will send them) and the console's text with the colour of each
// stretch. fuzz/fuzz_pipe_text.cpp holds it against a plain translation
// written character by character from the rules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comm/colour_codes.h"
#include "comm/session.h"
#include "platform/bytes/byte_buffer.h"
#include "platform/screen/text_screen.h"

namespace korvel::comm_detail {

// A piece of pipe-coded text: a run of text (bars that start no code
// included, perhaps empty) and the colour code after it, its value 0-29, or
// -1 when the text ends with the run.
struct PipeToken {
  std::string_view text;
  int code = -1;
};

// A code is "|", a digit 0-2 and a digit 0-9, all three within the text;
// any other bar is text. A piece is taken up to and with the next code, so
// that a line of words between codes costs one step per code.
class PipeTokenizer {
 public:
  explicit PipeTokenizer(std::string_view text) : text_(text) {}
  bool Next(PipeToken& token) {
    const size_t n = text_.size();
    if (pos_ >= n) return false;
    const char* const p = text_.data();
    for (size_t i = pos_; i + 2 < n; ++i) {
      i = NextBar(p, i, n - 2);
      if (i + 2 >= n) break;
      const unsigned tens = static_cast<unsigned char>(p[i + 1]) - '0';
      const unsigned ones = static_cast<unsigned char>(p[i + 2]) - '0';
      if (tens > 2 || ones > 9) continue;
      token = PipeToken{text_.substr(pos_, i - pos_), static_cast<int>(tens * 10 + ones)};
      pos_ = i + 3;
      return true;
    }
    token = PipeToken{text_.substr(pos_), -1};
    pos_ = n;
    return true;
  }

 private:
  // The first bar at or after `i`, or `end` when none comes before it. Runs
  // between codes are short: sixteen bytes are looked at a time without a
  // call, the last few one by one.
  static size_t NextBar(const char* p, size_t i, size_t end) {
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi8('|');
    for (; i + 16 <= end; i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bar)));
      if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
    }
#endif
    while (i < end && p[i] != '|') ++i;
    return i;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Room a line's caller bytes may need: a code of three characters becomes
// at most kCodeRoom bytes.
inline size_t CallerRoom(size_t textBytes, size_t extra) { return textBytes * 5 + extra + kCodeRoom; }

// The caller's side of a line, written in place at the end of a buffer that
// has room for it (CallerRoom).
class CallerSink {
 public:
  void Begin(platform::ByteBuffer& to, size_t room) {
    to_ = &to;
    at_ = to.Room(room);
  }
  void Text(std::string_view run) {
    std::memcpy(at_, run.data(), run.size());
    at_ += run.size();
  }
  // Where a code is written; Wrote takes its bytes.
  char* At() { return at_; }
  void Wrote(size_t n) { at_ += n; }
  void End() { to_->Commit(at_); }

 private:
  platform::ByteBuffer* to_ = nullptr;
  char* at_ = nullptr;
};

// The console's side: the text and the colour each stretch is shown in,
// written in place at the end of buffers with room for it. With
// `dropBells` (a remote session keeps the console silent) bells are left out.
class ConsoleSink {
 public:
  void Begin(platform::ByteBuffer& text, std::vector<platform::ColourRun>& runs, size_t room, bool dropBells) {
    text_ = &text;
    runs_ = &runs;
    at_ = runStart_ = text.Room(room);
    dropBells_ = dropBells;
  }
  void Text(std::string_view run, uint8_t attr) {
    if (attr != attr_) {
      CloseRun();
      attr_ = attr;
    }
    if (dropBells_) {
      at_ = CopyWithoutBells(run, at_);
      return;
    }
    std::memcpy(at_, run.data(), run.size());
    at_ += run.size();
  }
  void End() {
    CloseRun();
    text_->Commit(at_);
  }

 private:
  // Out of the way of the usual copy, so that Text stays small enough to
  // be inlined: it runs for every stretch of every line.
  static char* CopyWithoutBells(std::string_view run, char* to);
  void CloseRun() {
    if (at_ != runStart_) runs_->push_back(platform::ColourRun{static_cast<uint32_t>(at_ - runStart_), attr_});
    runStart_ = at_;
  }

  platform::ByteBuffer* text_ = nullptr;
  std::vector<platform::ColourRun>* runs_ = nullptr;
  char* at_ = nullptr;
  char* runStart_ = nullptr;  // where the stretch in attr_ began
  uint8_t attr_ = 0;
  bool dropBells_ = false;
};

// Sends `text` through the tokenizer: runs of text to both sinks, each code
// to the caller as the encoder's bytes and to the console as a change of
// colour, `colour` carried on. Either sink may be null. True when a code
// was encoded into bytes. The encoder is a parameter of the template, so that its
// call is a plain one.
template <ColourEncoder encode>
bool TranslatePipeText(std::string_view text, SessionColour& colour, CallerSink* caller, ConsoleSink* console) {
  bool coloured = false;
  PipeTokenizer tokens(text);
  PipeToken token;
  while (tokens.Next(token)) {
    if (!token.text.empty()) {
      if (caller != nullptr) caller->Text(token.text);
      if (console != nullptr) console->Text(token.text, colour.ConsoleAttr);
    }
    if (token.code < 0) break;
    char scratch[kCodeRoom];
    char* const code = caller != nullptr ? caller->At() : scratch;
    const size_t len = encode(colour, PipeCodeAttr(colour, static_cast<unsigned>(token.code)), code);
    if (caller != nullptr) caller->Wrote(len);
    coloured = coloured || len > 0;
  }
  return coloured;
}

// The same for the session's emulation; without colours (TTY) the codes
// vanish and the colour stays.
bool TranslatePipeText(std::string_view text, uint8_t emulation, SessionColour& colour, CallerSink* caller,
                       ConsoleSink* console);

}  // namespace korvel::comm_detail
