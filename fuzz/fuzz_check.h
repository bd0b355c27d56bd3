// A property that does not hold ends the run with the place of its check
// (libFuzzer then keeps the input that broke it).
#pragma once
#include <cstdio>
#include <cstdlib>

namespace fuzz_check {

inline void Check(bool ok, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "%s:%d: the property does not hold\n", file, line);
  std::abort();
}

}  // namespace fuzz_check
