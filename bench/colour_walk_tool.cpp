// The colour walk alone: a pipe-coded text turned into an ANSI caller's
// bytes and the console's text with its colour marks, a page of 24 lines at a
// time as the door hands it over, against copying the same bytes out (the
// caller's bytes and the console's text from where they already stand).
//   colour_walk_tool [MEGABYTES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/colour_steps.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvel::comm_detail::ColourState;
using korvel::comm_detail::StepTables;
using Mark = korvel::platform::TextScreen::AttrMark;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 20.0;
  std::string text;
  std::vector<size_t> pages;  // where each page of 24 lines ends
  char line[160];
  for (int n = 1; text.size() < static_cast<size_t>(megabytes * 1024 * 1024); ++n) {
    std::snprintf(line, sizeof line,
                  "|14Line %07d |07of the |11benchmark|07 item: |10pipe codes|07 in every line, |12some|07 text.\r\n",
                  n);
    text += line;
    if (n % 24 == 0) pages.push_back(text.size());
  }
  pages.push_back(text.size());

  auto tables = std::make_unique<StepTables>();
  korvel::Session session;
  session.Emulation = 1;
  korvel::comm_detail::StepsFor(*tables, session.Emulation);
  // Both sides are written into buffers of the door's size, used over again
  // once full, as the caller's queue and the console's pending text are.
  constexpr size_t kBuffer = 256 * 1024, kRoom = kBuffer + 8 * 1024;
  std::vector<char> caller(kRoom), console(kRoom);
  std::vector<Mark> marks(kRoom / 3);

  // The whole of the caller's bytes, page by page, for the copy.
  std::string sent;
  std::vector<size_t> sentEnds;
  constexpr int kRuns = 9;
  double walk = 1e9, copy = 1e9;
  size_t consoleBytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    const ColourState start = ColourState::Of(session);
    unsigned number = korvel::comm_detail::StateNumber(*tables, start);
    ColourState state = start;
    char* w = caller.data();
    char* c = console.data();
    Mark* m = marks.data();
    consoleBytes = 0;
    const Clock::time_point t0 = Clock::now();
    size_t from = 0;
    for (const size_t to : pages) {
      char* const page = w;
      const char* const shown = c;
      const size_t stopped = korvel::comm_detail::TranslateNumbered(*tables, session, true, text.data() + from,
                                                                    to - from, w, c, console.data(), m, number, state);
      if (stopped != to - from) {
        std::fprintf(stderr, "the walk stopped early, at %zu of the page at %zu\n", stopped, from);
        return 1;
      }
      if (run == 0) {
        sent.append(page, w);
        sentEnds.push_back(sent.size());
      }
      consoleBytes += static_cast<size_t>(c - shown);
      if (static_cast<size_t>(w - caller.data()) >= kBuffer) w = caller.data();
      if (static_cast<size_t>(c - console.data()) >= kBuffer) {
        c = console.data();
        m = marks.data();
      }
      from = to;
    }
    walk = std::min(walk, Millis(Clock::now() - t0));
  }
  // The same bytes copied out page by page into the same buffers: the
  // caller's from the walk's result, the console's from the text.
  for (int run = 0; run < kRuns; ++run) {
    char* w = caller.data();
    char* c = console.data();
    const Clock::time_point t0 = Clock::now();
    size_t sentFrom = 0, textFrom = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      std::memcpy(w, sent.data() + sentFrom, sentEnds[i] - sentFrom);
      w += sentEnds[i] - sentFrom;
      // The console's share of the page, about the text less its codes.
      const size_t shown = (pages[i] - textFrom) * consoleBytes / text.size();
      std::memcpy(c, text.data() + textFrom, shown);
      c += shown;
      if (static_cast<size_t>(w - caller.data()) >= kBuffer) w = caller.data();
      if (static_cast<size_t>(c - console.data()) >= kBuffer) c = console.data();
      sentFrom = sentEnds[i];
      textFrom = pages[i];
    }
    copy = std::min(copy, Millis(Clock::now() - t0));
  }
  const size_t callerBytes = sent.size();
  const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  std::printf("text                 : %.1f MB of pipe-coded source, %zu pages of 24 lines\n", mb, pages.size());
  std::printf(
      "colour walk          : %.2f ms  %.0f MB/s of source  (%zu caller bytes, %zu console bytes, best of %d)\n", walk,
      mb / walk * 1000.0, callerBytes, consoleBytes, kRuns);
  std::printf("copy of those bytes  : %.2f ms\n", copy);
  std::printf("ratio walk/copy      : %.2fx\n", walk / copy);
  return 0;
}
