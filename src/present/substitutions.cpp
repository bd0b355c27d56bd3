#include "present/substitutions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comm/session.h"
#include "host/interpreter_text.h"
#include "present/presentation.h"
#include "store/news_record.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

bool IsPipeCode(std::string_view text, size_t i) {
  return i + 2 < text.size() && text[i] == '|' && text[i + 1] >= '0' && text[i + 1] <= '2' &&
         text[i + 2] >= '0' && text[i + 2] <= '9';
}

int VisibleLength(std::string_view text) {
  // Codes cannot overlap (a code's second and third bytes are digits), so
  // every bar followed by two code digits is one. Every centred and boxed
  // line is measured, so sixteen places are judged at once where the
  // processor allows: each block looks at its bytes and the two after them.
  const char* const p = text.data();
  const size_t n = text.size();
  int codes = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i bar = _mm_set1_epi8('|'), zero = _mm_set1_epi8('0');
  const __m128i two = _mm_set1_epi8(2), nine = _mm_set1_epi8(9);
  // Each of the sixteen places counts its codes in a byte of its own; the
  // bytes are summed at the end.
  __m128i counts = _mm_setzero_si128();
  unsigned blocks = 0;
  // All ones in each of the sixteen places at `at` that starts a code.
  auto codeStarts = [&](const char* at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i tens = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), zero);
    const __m128i ones = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2)), zero);
    return _mm_and_si128(_mm_cmpeq_epi8(here, bar), _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(tens, two), tens),
                                                                   _mm_cmpeq_epi8(_mm_min_epu8(ones, nine), ones)));
  };
  for (; i + 18 <= n; i += 16) {
    counts = _mm_sub_epi8(counts, codeStarts(p + i));  // a code is -1 in its byte
    if (++blocks == 255) {
      // Emptied into the total before a byte can overflow.
      const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
      codes += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
      counts = _mm_setzero_si128();
      blocks = 0;
    }
  }
  if (n >= 18 && i < n - 2) {
    // The last places: one more block that ends where the text does, less
    // the places already judged.
    const size_t last = n - 18;
    const auto fresh = static_cast<unsigned>(_mm_movemask_epi8(codeStarts(p + last))) >> (i - last);
    for (unsigned bits = fresh; bits != 0; bits &= bits - 1) ++codes;
    i = n;  // the last two places cannot start a code
  }
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  codes += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
#endif
  for (; i < n; ++i)
    if (p[i] == '|' && IsPipeCode(text, i)) ++codes;
  return static_cast<int>(n) - 3 * codes;
}

namespace {

// The four name codes in their order, each value passed through `value`.
template <typename Value>
std::string ReplaceNameCodes(const SessionCaller& caller, std::string_view line, Value value) {
  const std::string& name = caller.UserName;
  size_t firstBlank = name.find(' ');
  std::string first = firstBlank == std::string::npos ? name : name.substr(0, firstBlank);
  size_t lastBlank = name.rfind(' ');
  std::string last = lastBlank == std::string::npos ? name : name.substr(lastBlank + 1);
  std::string out = ReplaceAll(line, "%NAME%", value(name));
  out = ReplaceAll(out, "%FIRST%", value(first));
  out = ReplaceAll(out, "%LAST%", value(last));
  out = ReplaceAll(out, "%HANDLE%", value(caller.UserHandle));
  return Cut(out);
}

}  // namespace

std::string SubstituteNames(const SessionCaller& caller, const std::string& line) {
  // Every name code starts with '%'; most lines hold none.
  if (line.find('%') == std::string::npos) return Cut(line);
  return ReplaceNameCodes(caller, line, [](const std::string& v) -> const std::string& { return v; });
}

std::string SubstituteNamesForInterpreter(const SessionCaller& caller, std::string_view line) {
  if (line.find('%') == std::string_view::npos) return Cut(line);
  return ReplaceNameCodes(caller, line, [](const std::string& v) { return InterpreterSafe(v); });
}

bool ItemIsNew(const NewsIndexRecord& r, const SessionCaller& caller) {
  return ItemIsNewer(r.PostDate(), r.PostTime(), caller.LastCallDate, caller.LastCallTime);
}

std::string CentredIn(std::string_view text, int width) {
  int length = static_cast<int>(text.size());
  int before = (width - length) / 2;
  std::string out(before > 0 ? before : 0, ' ');
  out += text;
  if (static_cast<int>(out.size()) < width) out.append(width - out.size(), ' ');
  return out;
}

std::string PaddedTo(std::string_view text, int width) {
  std::string out(text);
  if (static_cast<int>(out.size()) < width) out.append(width - out.size(), ' ');
  return out;
}

std::string SubstituteHeaderCodes(const Presentation& view, const NewsIndexRecord& r, const std::string& line) {
  // Cheap exit: most lines of a header file carry no code.
  if (line.find('@') == std::string::npos) return line;
  const std::string date = r.PostDate();
  const std::string monthDay = LongDate(date, true, false);   // November 6th, 1993
  const std::string shortDate = LongDate(date, false, true);  // Sat Nov 6, 1993
  const std::string longDate = LongDate(date, true, true);    // Saturday November 6th, 1993
  const bool isNew = ItemIsNew(r, view.Caller);
  const std::string newLetter = isNew ? "N" : "O";
  const std::string newWord = isNew ? "New" : "Old";
  const std::string author = r.Author(), title = r.Title();
  const std::string& base = view.Settings.DataBaseName;
  // The codes with "|" go first, so that "@1" never eats the start of "@1|".
  const std::pair<const char*, std::string> codes[] = {
      {"@1|", date},
      {"@2|", CentredIn(monthDay, 19)},
      {"@3|", CentredIn(shortDate, 14)},
      {"@4|", CentredIn(longDate, 28)},
      {"@5|", newLetter},
      {"@5", newLetter},
      {"@6|", newWord},
      {"@6", newWord},
      {"@7|", CentredIn(author, 30)},
      {"@8|", CentredIn(title, 30)},
      {"@0|", CentredIn(base, 6)},
      {"@1", date},
      {"@2", PaddedTo(monthDay, 19)},
      {"@3", PaddedTo(shortDate, 14)},
      {"@4", PaddedTo(longDate, 28)},
      {"@7", PaddedTo(author, 30)},
      {"@8", PaddedTo(title, 30)},
      {"@0", PaddedTo(base, 6)},
  };
  std::string out = line;
  for (const auto& [code, value] : codes) out = ReplaceAll(out, code, value);
  return Cut(out);
}

}  // namespace korvel
