// The walk of the numbered colour steps. The usual line of news is stepped
// through without calls: bars are found 64 bytes at a time, the text between
// them is copied in blocks and every code is one lookup.
#include "comm/colour_steps.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "comm/colour.h"

namespace korvel::comm_detail {

namespace {

using Mark = platform::TextScreen::AttrMark;
constexpr unsigned kCodeSlots = StepTables::kCodeSlots;

StepTables gProgramSteps;

unsigned StateOfRow(const StepTables& t, const ColourStep* row) {
  return static_cast<unsigned>((row - t.steps[0]) / kCodeSlots);
}

}  // namespace

StepTables& ProgramSteps() { return gProgramSteps; }

void StepsFor(StepTables& t, uint8_t emulation) {
  if (emulation == t.emulation) return;
  for (unsigned i = 0; i < t.stateCount; ++i)
    for (ColourStep& step : t.steps[i]) step.len = 0;
  t.stateCount = 0;
  t.emulation = emulation;
}

unsigned StateNumber(StepTables& t, ColourState state) {
  if (t.lastState < t.stateCount && t.stateBits[t.lastState] == state.bits) return t.lastState;
  for (unsigned i = 0; i < t.stateCount; ++i)
    if (t.stateBits[i] == state.bits) return t.lastState = i;
  if (t.stateCount == StepTables::kMaxStates) return kNoState;
  t.stateBits[t.stateCount] = state.bits;
  return t.lastState = t.stateCount++;
}

#if defined(__SSE2__)
namespace {

// Makes the step from state `from` by code `slot`; false when its state
// after has no number left. Only for ANSI and AVATAR, which always colour.
// Not inlined: the walk calls it for its rare steps, and must stay small.
__attribute__((noinline)) bool MakeStep(StepTables& t, Session& s, unsigned from, unsigned slot) {
  const ColourState before{t.stateBits[from]};
  before.Into(s);
  char code[24];
  size_t len = 0;
  AttrCodeState(s, CodeAttr(before, (slot / 16) * 10 + slot % 16), code, len);
  const ColourState after = ColourState::Of(s);
  before.Into(s);
  const unsigned next = StateNumber(t, after);
  if (next == kNoState || len == 0 || len > sizeof ColourStep::code) return false;
  ColourStep& step = t.steps[from][slot];
  std::memcpy(step.code, code, len);
  step.len = static_cast<uint8_t>(len);
  step.nextRow = t.steps[next];
  step.console = after.console();
  return true;
}

// The stops (bars, and bells when asked) among the n < 64 bytes at p, as
// bits: the last window of a text near a page's end (whole windows go
// through BarBits). A block that would run past the text is loaded only
// when it stays on its own memory page.
template <bool kStopAtBell>
__attribute__((no_sanitize_address)) inline uint64_t StopBits(const char* p, size_t n) {
  const __m128i bar = _mm_set1_epi8('|');
  const __m128i bell = _mm_set1_epi8('\a');
  uint64_t bits = 0;
  for (size_t k = 0; k < n; k += 16) {
    const size_t left = n - k;
    unsigned hits;
    if (left >= 16 || (reinterpret_cast<uintptr_t>(p + k) & (kPage - 1)) <= kPage - 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      __m128i hit = _mm_cmpeq_epi8(v, bar);
      if constexpr (kStopAtBell) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, bell));
      hits = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (left < 16) hits &= (1u << left) - 1;
    } else {
      hits = 0;
      for (size_t j = 0; j < left; ++j)
        if (p[k + j] == '|' || (kStopAtBell && p[k + j] == '\a')) hits |= 1u << j;
    }
    bits |= static_cast<uint64_t>(hits) << k;
  }
  return bits;
}

// Copies n bytes from p (within a text that ends at `end`) to both sides,
// sixteen at a time; up to fifteen bytes past the end of each side may be
// written over. For the runs the walk hands back: long ones, and those near
// a page's end.
__attribute__((no_sanitize_address)) inline void CopyBoth(const char* p, size_t n, char* a, char* b, const char* end) {
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + k), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + k), v);
  }
  if (k == n) return;
  if (end - (p + k) >= 16 || (reinterpret_cast<uintptr_t>(p + k) & (kPage - 1)) <= kPage - 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + k), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + k), v);
    return;
  }
  for (; k < n; ++k) a[k] = b[k] = p[k];
}

// A block of `size` bytes at p may be loaded when it lies within the text or
// on p's own memory page.
template <size_t size>
inline bool BlockLoads(const char* p, const char* end) {
  return end - p >= static_cast<ptrdiff_t>(size) || (reinterpret_cast<uintptr_t>(p) & (kPage - 1)) <= kPage - size;
}

// The step slot of a code by its two digits as one 16-bit load (first digit
// in the low byte): kNotACode unless they are 00-29.
constexpr uint8_t kNotACode = 0xFF;
constexpr std::array<uint8_t, 65536> kSlotOfDigits = [] {
  std::array<uint8_t, 65536> slots{};
  for (auto& slot : slots) slot = kNotACode;
  for (unsigned tens = 0; tens <= 2; ++tens)
    for (unsigned ones = 0; ones <= 9; ++ones)
      slots[('0' + tens) | ('0' + ones) << 8] = static_cast<uint8_t>(tens * 16 + ones);
  return slots;
}();

// Why the walk of the steps handed the line back.
enum class StepHalt { kEnd, kStepMissing, kLongRun, kWindowAtEdge, kRestAtEdge, kBell };

// The bars among 64 bytes at p, as bits; with kBells also whether a bell is
// among them.
template <bool kBells>
__attribute__((no_sanitize_address)) inline uint64_t BarBits(const char* p, bool& bell) {
  const __m128i bar = _mm_set1_epi8('|');
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  const auto lo = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, bar))) |
                  static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, bar))) << 16;
  const auto hi = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v2, bar))) |
                  static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v3, bar))) << 16;
  if constexpr (kBells) {
    const __m128i ring = _mm_set1_epi8('\a');
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v0, ring), _mm_cmpeq_epi8(v1, ring)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v2, ring), _mm_cmpeq_epi8(v3, ring)));
    bell = _mm_movemask_epi8(any) != 0;
  }
  return lo | static_cast<uint64_t>(hi) << 32;
}

#if defined(__x86_64__)
// BarBits 32 bytes at a time.
template <bool kBells>
__attribute__((no_sanitize_address, target("avx2"))) inline uint64_t BarBitsWide(const char* p, bool& bell) {
  const __m256i bar = _mm256_set1_epi8('|');
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, bar)));
  const auto hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, bar)));
  if constexpr (kBells) {
    const __m256i ring = _mm256_set1_epi8('\a');
    const __m256i any = _mm256_or_si256(_mm256_cmpeq_epi8(v0, ring), _mm256_cmpeq_epi8(v1, ring));
    bell = !_mm256_testz_si256(any, any);
  }
  return lo | static_cast<uint64_t>(hi) << 32;
}
#endif

// Where a line stands while its codes are stepped through: the first byte not
// yet taken, the ends of both sides, the steps from the state now and the
// next colour mark.
struct StepWalk {
  const char* taken;
  char* cw;
  // The console's end as an offset from the screen model's pending text:
  // a code's mark needs no subtraction.
  uint32_t cc;
  const ColourStep* row;
  platform::TextScreen::AttrMark* mark;
};

// The same between walks, with the window of 64 bytes being walked (an
// address, one window before the text at first) and its stops left.
struct StepCursor {
  StepWalk walk;
  uintptr_t window;
  uint64_t stops;
};

// The stops left in one window. kRoomy: the window lies far enough from the
// text's end that every block a stop loads (a run of up to sixteen before
// it, a code's digits) lies in the text, so nothing needs checking.
// kStepMissing and kLongRun leave the stop in `stops`.
template <bool kRoomy>
__attribute__((no_sanitize_address, always_inline)) inline StepHalt WalkWindow(StepWalk& walk, uintptr_t window,
                                                                               uint64_t& stops, const char* end,
                                                                               char* shown) {
  const uint8_t* const slots = kSlotOfDigits.data();
  for (; stops != 0; stops &= stops - 1) {
    const char* const at = reinterpret_cast<const char*>(window + static_cast<unsigned>(__builtin_ctzll(stops)));
    const auto run = static_cast<size_t>(at - walk.taken);
    if (run <= 16 && (kRoomy || BlockLoads<16>(walk.taken, end))) [[likely]] {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.taken));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(walk.cw), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(shown + walk.cc), v);
    } else if (run != 0) {
      return StepHalt::kLongRun;
    }
    walk.cw += run;
    walk.cc += static_cast<uint32_t>(run);
    walk.taken = at + 1;
    if (kRoomy || end - at >= 3) {
      uint16_t digits;
      std::memcpy(&digits, at + 1, sizeof digits);
      if (const unsigned slot = slots[digits]; slot != kNotACode) {
        const ColourStep& step = walk.row[slot];
        if (step.len == 0) [[unlikely]] {
          walk.taken = at;
          return StepHalt::kStepMissing;
        }
        std::memcpy(walk.cw, step.code, sizeof step.code);
        walk.cw += step.len;
        walk.mark->from = walk.cc;
        walk.mark->attr = step.console;
        ++walk.mark;
        walk.row = step.nextRow;
        walk.taken = at + 3;
        continue;
      }
    }
    *walk.cw++ = '|';
    shown[walk.cc++] = '|';
  }
  return StepHalt::kEnd;
}

// The usual line of news, for the caller and the screen model in one pass.
// The bars of 64 bytes are found at once, so that finding the next one never
// waits for the last; the text between them is copied in one block of
// sixteen bytes and every code is one step from the table. Each code notes
// the console's colour in place (a mark that changes nothing does no harm).
// Only those usual cases are handled here and nothing calls out, so the walk
// stays in registers; anything else (a step not made yet, a longer run, a
// block that cannot be loaded, a bell the console must not get) hands the
// line back where it is.
template <bool kDropBells, bool kWide>
__attribute__((no_sanitize_address, always_inline)) inline StepHalt RunSteps(StepCursor& cursor, const char* const end,
                                                                             char* const shown) {
  StepWalk walk = cursor.walk;
  uintptr_t window = cursor.window;
  uint64_t stops = cursor.stops;
  const auto last = reinterpret_cast<uintptr_t>(end);
  StepHalt halt = StepHalt::kEnd;
  for (;;) {
    // A code's digits are never bars, so a code that runs into the next
    // window leaves nothing there to skip.
    halt = last - window >= 80 ? WalkWindow<true>(walk, window, stops, end, shown)
                               : WalkWindow<false>(walk, window, stops, end, shown);
    if (halt != StepHalt::kEnd) [[unlikely]]
      goto out;
    window += 64;
    if (window >= last) break;
    const char* const p = reinterpret_cast<const char*>(window);
    if (!BlockLoads<64>(p, end)) [[unlikely]] {
      halt = StepHalt::kWindowAtEdge;
      goto out;
    }
    bool bell = false;
#if defined(__x86_64__)
    if constexpr (kWide)
      stops = BarBitsWide<kDropBells>(p, bell);
    else
#endif
      stops = BarBits<kDropBells>(p, bell);
    const auto left = static_cast<size_t>(last - window);
    if (left < 64) {
      stops &= (uint64_t{1} << left) - 1;
      // A bell past the text's end is none of its business.
      if (kDropBells && bell) bell = (StopBits<true>(p, left) & ~stops) != 0;
    }
    if (kDropBells && bell) [[unlikely]] {
      halt = StepHalt::kBell;
      goto out;
    }
  }
  {
    // Nothing left means nothing to load: `taken` is then past the text.
    const auto rest = static_cast<size_t>(end - walk.taken);
    if (rest == 0) {
    } else if (rest <= 16 && BlockLoads<16>(walk.taken, end)) [[likely]] {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.taken));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(walk.cw), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(shown + walk.cc), v);
    } else {
      halt = StepHalt::kRestAtEdge;
      goto out;
    }
    walk.cw += rest;
    walk.cc += static_cast<uint32_t>(rest);
    walk.taken = end;
  }
out:
  cursor = StepCursor{walk, window, stops};
  return halt;
}

// The line through the numbered steps, doing what the walk hands back and
// making the steps it meets that are not made yet. Returns where it stopped:
// the text's end, or where the rest must go the slower way (a code whose step
// has no state number left for after it, or a bell the console must not
// get); then `number` is kNoState and `state` the state there.
// With kWide, made for processors with AVX2 (see TranslateNumbered).
template <bool kDropBells, bool kWide>
__attribute__((no_sanitize_address)) inline size_t StepThrough(StepTables& t, Session& s, const char* const p,
                                                               const size_t n, char*& w, char*& c, char* const shown,
                                                               Mark*& mark, unsigned& number, ColourState& state) {
  const char* const end = p + n;
  StepCursor cursor{StepWalk{p, w, static_cast<uint32_t>(c - shown), t.steps[number], mark},
                    reinterpret_cast<uintptr_t>(p) - 64, 0};
  size_t stopped = n;
  for (bool walking = true; walking;) {
    switch (RunSteps<kDropBells, kWide>(cursor, end, shown)) {
      case StepHalt::kEnd:
        walking = false;
        break;
      case StepHalt::kWindowAtEdge: {
        const char* const window = reinterpret_cast<const char*>(cursor.window);
        const auto left = static_cast<size_t>(end - window);
        cursor.stops = StopBits<false>(window, left);
        if (kDropBells && StopBits<true>(window, left) != cursor.stops) {
          stopped = static_cast<size_t>(cursor.walk.taken - p);
          walking = false;
        }
        break;
      }
      case StepHalt::kBell:
        stopped = static_cast<size_t>(cursor.walk.taken - p);
        walking = false;
        break;
      case StepHalt::kRestAtEdge:
      case StepHalt::kLongRun: {
        // The walk goes on from the bar, or ends at the text's end.
        const char* const to =
            cursor.stops != 0 ? reinterpret_cast<const char*>(cursor.window + __builtin_ctzll(cursor.stops)) : end;
        const auto run = static_cast<size_t>(to - cursor.walk.taken);
        CopyBoth(cursor.walk.taken, run, cursor.walk.cw, shown + cursor.walk.cc, end);
        cursor.walk.cw += run;
        cursor.walk.cc += static_cast<uint32_t>(run);
        cursor.walk.taken = to;
        walking = to != end;
        break;
      }
      case StepHalt::kStepMissing: {
        const char* const at = cursor.walk.taken;
        uint16_t digits;
        std::memcpy(&digits, at + 1, sizeof digits);
        if (!MakeStep(t, s, StateOfRow(t, cursor.walk.row), kSlotOfDigits[digits])) {
          stopped = static_cast<size_t>(at - p);
          walking = false;
        }
        break;
      }
    }
  }
  mark = cursor.walk.mark;
  if (stopped == n) {
    number = StateOfRow(t, cursor.walk.row);
  } else {
    state = StateOfNumber(t, StateOfRow(t, cursor.walk.row));
    number = kNoState;
  }
  w = cursor.walk.cw;
  c = shown + cursor.walk.cc;
  return stopped;
}

// The walk inside loads blocks past the text's end on purpose, which the
// address checker must not be asked to judge in any caller: these are not
// inlined. Each is flattened, so that the whole walk is made for its
// processor.
template <bool kDropBells>
__attribute__((no_sanitize_address, noinline, flatten)) size_t StepThroughNarrow(StepTables& t, Session& s,
                                                                                 const char* p, size_t n, char*& w,
                                                                                 char*& c, char* shown, Mark*& mark,
                                                                                 unsigned& number, ColourState& state) {
  return StepThrough<kDropBells, false>(t, s, p, n, w, c, shown, mark, number, state);
}

#if defined(__x86_64__)
template <bool kDropBells>
__attribute__((no_sanitize_address, noinline, flatten, target("avx2,bmi,bmi2"))) size_t StepThroughWide(
    StepTables& t, Session& s, const char* p, size_t n, char*& w, char*& c, char* shown, Mark*& mark, unsigned& number,
    ColourState& state) {
  return StepThrough<kDropBells, true>(t, s, p, n, w, c, shown, mark, number, state);
}
#endif

bool gWideSteps = true;

}  // namespace

size_t TranslateNumbered(StepTables& t, Session& s, bool dropBells, const char* p, size_t n, char*& w, char*& c,
                         char* shown, Mark*& mark, unsigned& number, ColourState& state) {
#if defined(__x86_64__)
  static const bool wide =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi");
  if (wide && gWideSteps) {
    return dropBells ? StepThroughWide<true>(t, s, p, n, w, c, shown, mark, number, state)
                     : StepThroughWide<false>(t, s, p, n, w, c, shown, mark, number, state);
  }
#endif
  return dropBells ? StepThroughNarrow<true>(t, s, p, n, w, c, shown, mark, number, state)
                   : StepThroughNarrow<false>(t, s, p, n, w, c, shown, mark, number, state);
}
#endif

}  // namespace korvel::comm_detail

namespace korvel {

void SetWideColourSteps([[maybe_unused]] bool on) {
#if defined(__SSE2__)
  comm_detail::gWideSteps = on;
#endif
}

}  // namespace korvel
