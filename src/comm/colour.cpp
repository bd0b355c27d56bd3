// Colours in the three emulations, pipe codes, clear screen and cursor moves,
// and lines that already carry ANSI or AVATAR codes.
#include "comm/colour.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "comm/colour_steps.h"
#include "comm/comm_internal.h"
#include "comm/kept_output.h"
#include "comm/session.h"
#include "platform/byte_buffer.h"
#include "platform/console.h"
#include "platform/text_screen.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr char kEsc = 27;
constexpr char kAvatarLead = 22;
constexpr char kAvatarRepeat = 25;

constexpr const char* kForegroundParts[16] = {
    "0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;",
    "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;"};
constexpr const char* kBackgroundParts[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
// ANSI colour numbers 0-7 in PC colour order.
const uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};


// The console side of a line with codes: plain text is gathered and written
// in one piece before each code acts.
class ConsoleText {
 public:
  void Add(char c) { pending_.push_back(c); }
  void Add(size_t count, char c) { pending_.append(count, c); }
  void Flush() {
    comm_detail::ConsoleOut(pending_);
    pending_.clear();
  }

 private:
  std::string pending_;
};

void ConsoleLineEnds(int newlines) {
  if (newlines <= 0 || !Sess().LocalOutputOn) return;
  std::string ends;
  for (int i = 0; i < newlines; ++i) ends += "\r\n";
  comm_detail::ConsoleOut(ends);
}

void ConsoleGoto(int col, int row) {
  if (col < 1) col = 1;
  if (col > 80) col = 80;
  if (row < 1) row = 1;
  if (row > 25) row = 25;
  platform::Screen().GotoXY(col, row);
}

void AnsiColour(std::string_view params) {
  Session& s = Sess();
  uint8_t attr = s.Colour.ConsoleAttr;
  if (s.Colour.BlinkOn) attr &= 0x7F;
  if (s.Colour.AnsiBold) attr &= 0xF7;
  uint8_t fg = attr & 0x0F;
  uint8_t bg = (attr >> 4) & 0x0F;
  size_t pos = 0;
  while (true) {
    const size_t end = params.find(';', pos);
    const std::string_view part =
        params.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    const int32_t n = TextToLong(part);
    if (n == 0) {
      fg = 7;
      bg = 0;
      s.Colour.BlinkOn = false;
      s.Colour.AnsiBold = false;
    } else if (n == 1) {
      s.Colour.AnsiBold = true;
    } else if (n == 4) {
      fg = 4;
    } else if (n == 5) {
      s.Colour.BlinkOn = true;
    } else if (n == 7) {
      fg = 0;
      bg = 7;
      s.Colour.AnsiBold = false;
      s.Colour.BlinkOn = false;
    } else if (n == 8) {
      fg = 0;
      bg = 0;
      s.Colour.AnsiBold = false;
      s.Colour.BlinkOn = false;
    } else if (n >= 30 && n <= 37) {
      fg = kAnsiToPc[n - 30];
    } else if (n >= 40 && n <= 47) {
      bg = kAnsiToPc[n - 40];
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  uint8_t result = static_cast<uint8_t>(bg * 16 + fg);
  if (s.Colour.AnsiBold) result |= 0x08;
  if (s.Colour.BlinkOn) result |= 0x80;
  comm_detail::SetConsoleAttr(result);
}

// Number of an ANSI parameter, at least 1, at most 255 (the move count is a byte).
uint8_t MoveCount(std::string_view params) {
  int32_t n = TextToLong(params);
  if (n <= 0) n = 1;
  if (n > 255) n = 255;
  return static_cast<uint8_t>(n);
}

void AnsiCode(std::string_view params, char final) {
  Session& s = Sess();
  platform::TextScreen& screen = platform::Screen();
  switch (final) {
    case 'A': MoveCursor(MoveCount(params), 'U'); break;
    case 'B': MoveCursor(MoveCount(params), 'D'); break;
    case 'C': MoveCursor(MoveCount(params), 'R'); break;
    case 'D': MoveCursor(MoveCount(params), 'L'); break;
    case 'H':
    case 'f': {
      const size_t semi = params.find(';');
      if (params.empty()) {
        ConsoleGoto(1, 1);
      } else if (semi == std::string_view::npos) {
        ConsoleGoto(1, TextToLong(params));
      } else {
        ConsoleGoto(TextToLong(params.substr(semi + 1)), TextToLong(params.substr(0, semi)));
      }
      break;
    }
    case 'J':
      comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
      screen.ClearWindow();
      break;
    case 'K':
      comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
      screen.ClearToEol();
      break;
    case 'm': AnsiColour(params); break;
    case 's':
      s.Colour.SavedX = static_cast<uint8_t>(screen.WhereX());
      s.Colour.SavedY = static_cast<uint8_t>(screen.WhereY());
      break;
    case 'u': ConsoleGoto(s.Colour.SavedX, s.Colour.SavedY); break;
    default: break;
  }
}

void InterpretAnsi(std::string_view text) {
  static constexpr std::string_view kFinals = "ABCDHJKfmsu";
  ConsoleText out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && kFinals.find(text[j]) == std::string_view::npos) ++j;
      out.Flush();
      // A code cut off by the end of the line shows nothing on the console.
      if (j < text.size()) AnsiCode(text.substr(i + 2, j - i - 2), text[j]);
      i = j + 1;
      continue;
    }
    out.Add(text[i]);
    ++i;
  }
  out.Flush();
}

void InterpretAvatar(std::string_view text) {
  Session& s = Sess();
  platform::TextScreen& screen = platform::Screen();
  ConsoleText out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == 12) {
      out.Flush();
      comm_detail::SetConsoleAttr(3);
      screen.ClearWindow();
      ++i;
    } else if (c == kAvatarLead && i + 1 < n) {
      const uint8_t cmd = static_cast<uint8_t>(text[i + 1]);
      out.Flush();
      switch (cmd) {
        case 1:
          if (i + 2 < n) comm_detail::SetConsoleAttr(static_cast<uint8_t>(text[i + 2]));
          i += 3;
          break;
        case 2:
          s.Colour.BlinkOn = true;
          comm_detail::SetConsoleAttr(static_cast<uint8_t>(s.Colour.ConsoleAttr | 0x80));
          i += 2;
          break;
        case 3: MoveCursor(1, 'U'); i += 2; break;
        case 4: MoveCursor(1, 'D'); i += 2; break;
        case 5: MoveCursor(1, 'L'); i += 2; break;
        case 6: MoveCursor(1, 'R'); i += 2; break;
        case 7:
          comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
          screen.ClearToEol();
          i += 2;
          break;
        case 8:
          if (i + 3 < n)
            ConsoleGoto(static_cast<uint8_t>(text[i + 3]), static_cast<uint8_t>(text[i + 2]));
          i += 4;
          break;
        default:
          out.Add(c);
          out.Add(static_cast<char>(cmd));
          i += 2;
          break;
      }
    } else if (c == kAvatarRepeat && i + 2 < n) {
      out.Add(static_cast<uint8_t>(text[i + 2]), text[i + 1]);
      i += 3;
    } else if (c == kAvatarRepeat) {
      i = n;  // a repeat code cut off by the end of the line
    } else {
      out.Add(c);
      ++i;
    }
  }
  out.Flush();
}

}  // namespace

const char* AnsiForegroundPart(int fg) { return fg >= 0 && fg < 16 ? kForegroundParts[fg] : ""; }
const char* AnsiBackgroundPart(int bg) { return bg >= 0 && bg < 8 ? kBackgroundParts[bg] : ""; }

uint8_t CurrentAttr() { return Sess().Colour.ConsoleAttr; }

[[gnu::noinline]] bool comm_detail::AttrCodeState(Session& s, uint8_t attr, char* code, size_t& len) {
  len = 0;
  uint8_t fg = 0, bg = 0;
  if (s.Emulation == 0) {
    s.LastError = 10;
    return false;
  }
  if (s.Emulation == 1) {
    // Fixed eight-byte copies from padded tables, advanced by the real
    // length: colour codes are written for nearly every word of news.
    struct Part {
      char text[8];
      uint8_t len;
    };
    static constexpr auto kParts = [] {
      std::array<Part, 16 + 8> parts{};
      for (int i = 0; i < 24; ++i) {
        const char* from = i < 16 ? kForegroundParts[i] : kBackgroundParts[i - 16];
        uint8_t n = 0;
        while (from[n] != '\0') {
          parts[static_cast<size_t>(i)].text[n] = from[n];
          ++n;
        }
        parts[static_cast<size_t>(i)].len = n;
      }
      return parts;
    }();
    code[0] = kEsc;
    code[1] = '[';
    len = 2;
    if (s.Colour.BlinkOn) {
      code[2] = '0';
      code[3] = ';';
      len = 4;
    }
    s.Colour.BlinkOn = false;
    if (attr > 128) {
      s.Colour.BlinkOn = true;
      attr = static_cast<uint8_t>(attr - 128);
    }
    fg = attr % 16;
    bg = attr / 16;
    if (fg != s.Colour.CurrentFg) {
      std::memcpy(code + len, kParts[fg].text, 8);
      len += kParts[fg].len;
    }
    if (bg < 8) {  // 8 comes only from 128 itself
      std::memcpy(code + len, kParts[16 + bg].text, 8);
      len += kParts[16 + bg].len;
    }
    if (s.Colour.BlinkOn) {
      code[len++] = ';';
      code[len++] = '5';
    }
    code[len++] = 'm';
  } else if (s.Emulation == 2) {
    s.Colour.BlinkOn = false;
    if (attr > 128) {
      s.Colour.BlinkOn = true;
      attr = static_cast<uint8_t>(attr - 128);
    }
    fg = attr % 16;
    bg = attr / 16;
    code[len++] = kAvatarLead;
    code[len++] = 1;
    code[len++] = static_cast<char>(attr);
    if (s.Colour.BlinkOn) {
      code[len++] = kAvatarLead;
      code[len++] = 2;
    }
  } else {
    return false;
  }
  s.Colour.CurrentFg = static_cast<uint8_t>(fg + (s.Colour.BlinkOn ? 128 : 0));
  s.Colour.CurrentBg = bg;
  s.Colour.ConsoleAttr = static_cast<uint8_t>(attr | (s.Colour.BlinkOn ? 0x80 : 0));
  return true;
}

namespace {

using comm_detail::AttrCodeState;
using comm_detail::CodeAttr;
using comm_detail::ColourState;
using comm_detail::kNoState;
using comm_detail::kPage;

// The same, with the console's colour set as well.
bool AttrCode(Session& s, uint8_t attr, char* code, size_t& len) {
  const bool coloured = AttrCodeState(s, attr, code, len);
  if (coloured) comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
  return coloured;
}

template <bool kToCaller, bool kToConsole, bool kStopAtBell>
__attribute__((no_sanitize_address)) inline size_t CopyToBar(const char* p, size_t n, char* caller,
                                                             char* console) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i bar = _mm_set1_epi8('|');
  const __m128i bell = _mm_set1_epi8('\a');
  auto stops = [&](__m128i v) {
    __m128i hit = _mm_cmpeq_epi8(v, bar);
    if constexpr (kStopAtBell) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, bell));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if constexpr (kToCaller) _mm_storeu_si128(reinterpret_cast<__m128i*>(caller + i), v);
    if constexpr (kToConsole) _mm_storeu_si128(reinterpret_cast<__m128i*>(console + i), v);
    const unsigned hits = stops(v);
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
  if (i < n && (reinterpret_cast<uintptr_t>(p + i) & (kPage - 1)) <= kPage - 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if constexpr (kToCaller) _mm_storeu_si128(reinterpret_cast<__m128i*>(caller + i), v);
    if constexpr (kToConsole) _mm_storeu_si128(reinterpret_cast<__m128i*>(console + i), v);
    const unsigned hits = stops(v) & ((1u << (n - i)) - 1);
    return hits != 0 ? i + static_cast<size_t>(__builtin_ctz(hits)) : n;
  }
#endif
  for (; i < n && p[i] != '|' && (!kStopAtBell || p[i] != '\a'); ++i) {
    if constexpr (kToCaller) caller[i] = p[i];
    if constexpr (kToConsole) console[i] = p[i];
  }
  return i;
}

#if defined(__SSE2__)
// The program's walk of the numbered steps, the console's side into the
// screen model's pending text.
size_t WalkIntoModel(Session& s, bool dropBells, const char* p, size_t n, char*& w, char*& c, unsigned& number,
                     ColourState& state, bool& coloured) {
  platform::TextScreen& screen = platform::Screen();
  platform::TextScreen::AttrMark* const first = screen.MarkRoom(n / 3 + 1);
  platform::TextScreen::AttrMark* mark = first;
  const size_t stopped = comm_detail::TranslateNumbered(comm_detail::ProgramSteps(), s, dropBells, p, n, w, c,
                                                        screen.PendingText(), mark, number, state);
  screen.MarkCommit(mark);
  coloured = coloured || mark != first;
  return stopped;
}
#endif

// The pipe-coded text turned into the caller's bytes at `w` and the
// console's at `c` with its coloured runs (each side only when wanted);
// the ends of both are returned through the pointers.
// With kInModel the console's bytes are written straight into the screen
// model's pending text and each colour is noted there, instead of runs. With
// kDropBells the console gets no bells (a remote session keeps it silent
// but for them); the caller gets every byte.
template <bool kToCaller, bool kToConsole, bool kInModel = false, bool kDropBells = false>
void TranslatePipeText(Session& s, std::string_view text, size_t ends, char*& w, char*& c,
                       std::vector<platform::ColourRun>& runs) {
  char* caller = w;
  char* console = c;
  ColourState state = ColourState::Of(s);
  // The numbered states serve the emulations that always colour, for the
  // usual line: to the caller and into the screen model.
  unsigned number = kNoState;
#if defined(__SSE2__)
  if constexpr (kToCaller && kInModel) {
    if (s.Emulation == 1 || s.Emulation == 2) {
      comm_detail::StepsFor(comm_detail::ProgramSteps(), s.Emulation);
      number = comm_detail::StateNumber(comm_detail::ProgramSteps(), state);
    }
  }
#endif
  platform::TextScreen& screen = platform::Screen();
  if constexpr (kInModel) screen.ColourFrom(console, state.console());
  uint32_t runLength = 0;
  bool coloured = false;  // the console's colour is set once, at the end
  const char* const p = text.data();
  const size_t n = text.size();
  size_t pos = 0;
#if defined(__SSE2__)
  if constexpr (kToCaller && kInModel) {
    if (number != kNoState) pos = WalkIntoModel(s, kDropBells, p, n, caller, console, number, state, coloured);
  }
#endif
  while (pos < n) {
    const size_t k = CopyToBar<kToCaller, kToConsole, kDropBells>(p + pos, n - pos, caller, console);
    pos += k;
    if constexpr (kToCaller) caller += k;
    if constexpr (kToConsole) console += k;
    runLength += static_cast<uint32_t>(k);
    if (pos >= n) break;
    if constexpr (kDropBells) {
      if (p[pos] == '\a') {
        if constexpr (kToCaller) *caller++ = '\a';
        ++pos;
        continue;
      }
    }
    // At a bar: a code sets the colour, any other bar is shown as it is.
    const bool room = pos + 2 < n;  // a bar among the last two bytes starts no code
    const unsigned tens = room ? static_cast<unsigned char>(p[pos + 1]) - '0' : 10u;
    const unsigned ones = room ? static_cast<unsigned char>(p[pos + 2]) - '0' : 10u;
    if (tens <= 2 && ones <= 9) {
      if constexpr (kToConsole && !kInModel) {
        if (runLength > 0) runs.push_back(platform::ColourRun{runLength, state.console()});
        runLength = 0;
      }
      // The slower way: the code made afresh (a console of its own, a
      // console drawn as it goes, or a session with more colour states than
      // numbers).
      const uint8_t attr = CodeAttr(state, tens * 10 + ones);
      size_t len = 0;
      state.Into(s);
      if constexpr (kToCaller) {
        if (AttrCodeState(s, attr, caller, len)) caller += len;
      } else {
        char scratch[24];
        AttrCodeState(s, attr, scratch, len);
      }
      state = ColourState::Of(s);
      coloured = true;
      if constexpr (kInModel) screen.ColourFrom(console, state.console());
      pos += 3;
    } else {
      if constexpr (kToCaller) *caller++ = '|';
      if constexpr (kToConsole) *console++ = '|';
      ++runLength;
      ++pos;
    }
  }
  for (size_t i = 0; i < ends; ++i) {
    if constexpr (kToCaller) {
      std::memcpy(caller, "\r\n", 2);
      caller += 2;
    }
    if constexpr (kToConsole) {
      std::memcpy(console, "\r\n", 2);
      console += 2;
    }
    runLength += 2;
  }
  if (number != kNoState) state = comm_detail::StateOfNumber(comm_detail::ProgramSteps(), number);
  if constexpr (kToConsole && !kInModel) {
    if (runLength > 0) runs.push_back(platform::ColourRun{runLength, state.console()});
  }
  (void)runLength;
  (void)screen;
  if (coloured) {
    state.Into(s);
    comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
  }
  w = caller;
  c = console;
}

// TranslatePipeText for a line the console shows, by whether the caller gets
// it too and whether the console drops its bells.
template <bool kInModel>
void TranslateForConsole(Session& s, std::string_view text, size_t ends, char*& w, char*& c,
                         std::vector<platform::ColourRun>& runs, bool dropBells) {
  if (w != nullptr && dropBells)
    TranslatePipeText<true, true, kInModel, true>(s, text, ends, w, c, runs);
  else if (w != nullptr)
    TranslatePipeText<true, true, kInModel, false>(s, text, ends, w, c, runs);
  else if (dropBells)
    TranslatePipeText<false, true, kInModel, true>(s, text, ends, w, c, runs);
  else
    TranslatePipeText<false, true, kInModel, false>(s, text, ends, w, c, runs);
}

// A line to send: its text after `lead` blanks, then `ends` line ends.
struct IndentedLine {
  size_t lead;
  std::string_view text;
  size_t ends;
};

#if defined(__SSE2__)
// The usual lines of news to a remote ANSI or AVATAR caller whose console
// only keeps the screen model: straight into the caller's queue and the
// model, their codes by the numbered steps, the colour running on from one
// line to the next. False, with nothing written, when they do not qualify
// (no room in place, or no state number left).
bool SendNumberedLines(Session& s, platform::CallerChannel& channel, const IndentedLine* lines, size_t count) {
  comm_detail::StepTables& steps = comm_detail::ProgramSteps();
  comm_detail::StepsFor(steps, s.Emulation);
  const ColourState before = ColourState::Of(s);
  unsigned number = comm_detail::StateNumber(steps, before);
  if (number == kNoState) return false;
  // A code of three characters becomes at most 14 bytes and is written with
  // copies of up to eight bytes beyond its end; runs of text and blanks with
  // copies of up to sixteen.
  size_t room = 32, shownRoom = 32, marksRoom = 0;
  for (size_t i = 0; i < count; ++i) {
    room += lines[i].lead + lines[i].text.size() * 5 + 2 * lines[i].ends;
    shownRoom += lines[i].lead + lines[i].text.size() + 2 * lines[i].ends;
    marksRoom += lines[i].text.size() / 3 + 1;
  }
  char* const start = channel.QueueRoom(room);
  if (start == nullptr) return false;
  platform::TextScreen& screen = platform::Screen();
  char* const shown = screen.BeginWrite(shownRoom);
  char* w = start;
  char* c = shown;
  screen.ColourFrom(c, before.console());
  const bool dropBells = !s.LocalBell;
  // Every code the steps take notes the console's colour in place, counted
  // from the start of the text not yet applied.
  char* const pending = screen.PendingText();
  platform::TextScreen::AttrMark* mark = screen.MarkRoom(marksRoom);
  // Whether the session's colour state lags behind the one numbered: a line
  // stepped through leaves it in `number` alone.
  bool coloured = false;
  const auto catchUp = [&] {
    if (!coloured) return;
    coloured = false;
    comm_detail::StateOfNumber(steps, number).Into(s);
    // Most lines end in the colour the console already has.
    if (screen.Attr() != s.Colour.ConsoleAttr || comm_detail::gKeeping != nullptr) comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
  };
  static std::vector<platform::ColourRun> noRuns;
  for (size_t i = 0; i < count; ++i) {
    const IndentedLine& line = lines[i];
    if (line.lead > 0) {
      // Blanks carry no code: both sides get them as they are, sixteen at a
      // time, in the console's colour now.
      const __m128i blanks = _mm_set1_epi8(' ');
      for (size_t k = 0; k < line.lead; k += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + k), blanks);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + k), blanks);
      }
      w += line.lead;
      c += line.lead;
    }
    if (number == kNoState) {
      // No number left for the state reached: the slower way, which keeps
      // the session's state itself and notes its colours as it goes.
      catchUp();
      screen.MarkCommit(mark);
      TranslateForConsole<true>(s, line.text, line.ends, w, c, noRuns, dropBells);
      mark = screen.MarkRoom(marksRoom);
      continue;
    }
    ColourState state = comm_detail::StateOfNumber(steps, number);
    const platform::TextScreen::AttrMark* const firstMark = mark;
    const size_t stopped = comm_detail::TranslateNumbered(steps, s, dropBells, line.text.data(), line.text.size(), w, c,
                                                          pending, mark, number, state);
    coloured = coloured || mark != firstMark;
    if (stopped == line.text.size()) {
      for (size_t k = 0; k < line.ends; ++k) {
        std::memcpy(w, "\r\n", 2);
        std::memcpy(c, "\r\n", 2);
        w += 2;
        c += 2;
      }
      continue;
    }
    // The rest goes the slower way, from the state reached; the next line
    // steps on from where that leaves the session.
    state.Into(s);
    screen.MarkCommit(mark);
    if (coloured) comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
    coloured = false;
    TranslateForConsole<true>(s, line.text.substr(stopped), line.ends, w, c, noRuns, dropBells);
    mark = screen.MarkRoom(marksRoom);
    number = comm_detail::StateNumber(steps, ColourState::Of(s));
  }
  screen.MarkCommit(mark);
  catchUp();
  screen.EndWrite(c, !dropBells);
  platform::ConsoleModelWritten();
  channel.QueueCommit(w);
  return true;
}

// Whether lines may go the numbered way: a remote ANSI or AVATAR caller, a
// console that only keeps the screen model.
bool NumberedOutput(const Session& s, platform::CallerChannel& channel) {
  return s.LastError != 1 && s.LocalOutputOn && s.RemoteOutputOn && comm_detail::IsRemote() && channel.IsOpen() &&
         (s.Emulation == 1 || s.Emulation == 2) && platform::ConsoleModelOnly();
}
#endif

}  // namespace

void SendPipeLine(std::string_view text, int newlines) { SendIndentedPipeLine(0, text, newlines); }

void SendIndentedPipeLine(int blanks, std::string_view text, int newlines) {
  CheckSession();
  Session& s = Sess();
  if (newlines > 0) s.LineCount = static_cast<uint16_t>(s.LineCount + newlines);
  if (s.LastError == 1) return;
  const bool local = s.LocalOutputOn;
  platform::CallerChannel& channel = comm_detail::Channel();
  const bool remote = s.RemoteOutputOn && comm_detail::IsRemote() && channel.IsOpen();
  const size_t ends = newlines > 0 ? static_cast<size_t>(newlines) : 0;
  const size_t lead = blanks > 0 ? static_cast<size_t>(blanks) : 0;
#if defined(__SSE2__)
  if (NumberedOutput(s, channel)) {
    const IndentedLine line{lead, text, ends};
    if (SendNumberedLines(s, channel, &line, 1)) {
      s.LastError = 0;
      return;
    }
  }
#endif
  // The caller's bytes of the whole line are written in place at the end of
  // the line's queue (or, when they need escaping, gathered and queued at
  // once). A code of three characters becomes at most 14 bytes and is written
  // with copies of up to eight bytes beyond its end; runs of text with copies
  // of up to sixteen.
  const size_t room = lead + text.size() * 5 + 2 * ends + 32;
  static platform::ByteBuffer gathered;
  char* start = nullptr;
  bool inQueue = false;
  if (remote) {
    start = channel.QueueRoom(room);
    inQueue = start != nullptr;
    if (!inQueue) {
      gathered.clear();
      start = gathered.Room(room);
    }
  }
  // The console's view of the line: its runs, each in the colour it is shown
  // in, handed over in one piece at the end.
  static platform::ByteBuffer shown;
  static std::vector<platform::ColourRun> runs;
  runs.clear();
  // The text goes straight into the screen model when that is all the
  // console shows; a remote session keeps the console silent but for the
  // bells, unless the sysop wants them.
  const bool dropBells = local && !s.LocalBell;
  const bool inModel = local && platform::ConsoleModelOnly();
  char* const shownStart = !local ? nullptr
                           : inModel ? platform::Screen().BeginWrite(lead + text.size() + 2 * ends + 32)
                                     : shown.Room(lead + text.size() + 2 * ends + 32);
  char* w = start;
  char* c = shownStart;
  if (lead > 0) {
    // Blanks carry no code: both sides get them as they are, the console in
    // its colour now.
    if (w != nullptr) {
      std::memset(w, ' ', lead);
      w += lead;
    }
    if (c != nullptr) {
      if (inModel)
        platform::Screen().ColourFrom(c, s.Colour.ConsoleAttr);
      else
        runs.push_back(platform::ColourRun{static_cast<uint32_t>(lead), s.Colour.ConsoleAttr});
      std::memset(c, ' ', lead);
      c += lead;
    }
  }
  if (inModel) {
    TranslateForConsole<true>(s, text, ends, w, c, runs, dropBells);
    platform::Screen().EndWrite(c, !dropBells);
    platform::ConsoleModelWritten();
  } else if (local) {
    TranslateForConsole<false>(s, text, ends, w, c, runs, dropBells);
    platform::ConsoleWriteRuns(std::string_view(shownStart, static_cast<size_t>(c - shownStart)), runs.data(),
                               runs.size());
  } else if (w != nullptr) {
    TranslatePipeText<true, false>(s, text, ends, w, c, runs);
  } else {
    TranslatePipeText<false, false>(s, text, ends, w, c, runs);
  }
  if (w != nullptr) {
    if (inQueue)
      channel.QueueCommit(w);
    else
      channel.Send(std::string_view(start, static_cast<size_t>(w - start)));
  }
  s.LastError = 0;
}

void SendPipeLines(std::string_view text, int lines) {
  CheckSession();
  Session& s = Sess();
#if defined(__SSE2__)
  // The line ends pass through the steps as text: CR and LF are no digits,
  // so no code runs across them, and the colour carries on to the next line
  // as it would line by line.
  platform::CallerChannel& channel = comm_detail::Channel();
  const IndentedLine whole{0, text, 0};
  if (NumberedOutput(s, channel) && SendNumberedLines(s, channel, &whole, 1)) {
    s.LineCount = static_cast<uint16_t>(s.LineCount + lines);
    s.LastError = 0;
    return;
  }
#endif
  for (size_t from = 0; from < text.size();) {
    const size_t lf = text.find('\n', from);
    const size_t to = lf == std::string_view::npos ? text.size() : lf + 1;
    const size_t cut = to - from >= 2 && text[to - 2] == '\r' && text[to - 1] == '\n' ? 2 : 0;
    SendPipeLine(text.substr(from, to - from - cut), 1);
    from = to;
  }
}

void SendIndentedPipeLines(const int* blanks, const std::string_view* texts, size_t count) {
  CheckSession();
  Session& s = Sess();
#if defined(__SSE2__)
  platform::CallerChannel& channel = comm_detail::Channel();
  if (count <= 64 && NumberedOutput(s, channel)) {
    IndentedLine lines[64];
    for (size_t i = 0; i < count; ++i) lines[i] = {blanks[i] > 0 ? static_cast<size_t>(blanks[i]) : 0, texts[i], 1};
    if (SendNumberedLines(s, channel, lines, count)) {
      s.LineCount = static_cast<uint16_t>(s.LineCount + count);
      s.LastError = 0;
      return;
    }
  }
#endif
  for (size_t i = 0; i < count; ++i) SendIndentedPipeLine(blanks[i], texts[i], 1);
}

void SetAttr(uint8_t attr) {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return;
  char code[24];
  size_t len = 0;
  // The code goes to the caller only, as SendRemote would send it.
  if (AttrCode(s, attr, code, len) && len > 0 && s.RemoteOutputOn && comm_detail::IsRemote()) {
    platform::CallerChannel& channel = comm_detail::Channel();
    if (channel.IsOpen()) {
      if (comm_detail::gKeeping != nullptr) comm_detail::gKeeping->Caller(std::string_view(code, len));
      channel.Send(std::string_view(code, len));
    }
  }
}

void SetForeground(uint8_t colour) {
  SetAttr(static_cast<uint8_t>((Sess().Colour.CurrentBg * 16 + colour) % 256));
}

void SetBackground(uint8_t colour) {
  SetAttr(static_cast<uint8_t>((colour * 16 + Sess().Colour.CurrentFg) % 256));
}

void ClearScreen() {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return;
  if (s.LocalOutputOn) {
    comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
    platform::Screen().ClearWindow();
  }
  if (s.Emulation == 1)
    SendRemote("\x1B[2J", 0);
  else
    SendRemote("\f", 0);
  s.LineCount = 1;
}

void MoveCursor(uint8_t count, char direction) {
  platform::TextScreen& screen = platform::Screen();
  int x = screen.WhereX();
  int y = screen.WhereY();
  Sess().LastError = 0;
  switch (direction) {
    case 'U': case 'u': y -= count; break;
    case 'D': case 'd': y += count; break;
    case 'L': case 'l': x -= count; break;
    case 'R': case 'r': x += count; break;
    default: Sess().LastError = 11; break;
  }
  ConsoleGoto(x, y);
}

namespace {

// A line that already carries the codes of one emulation: the console
// interprets them, the caller gets the line as it stands.
void ShowCodedLine(std::string_view text, int newlines, uint8_t emulation,
                   void (*interpret)(std::string_view)) {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return;
  if (s.Emulation != emulation) {
    s.LastError = 10;
    return;
  }
  if (s.LocalOutputOn) interpret(text);
  SendRemote(text, newlines);
  ConsoleLineEnds(newlines);
}

}  // namespace

void ShowAnsiLine(std::string_view text, int newlines) { ShowCodedLine(text, newlines, 1, InterpretAnsi); }

void ShowAvatarLine(std::string_view text, int newlines) {
  ShowCodedLine(text, newlines, 2, InterpretAvatar);
}

}  // namespace korvel
