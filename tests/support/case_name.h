// Names of the cases of a parameterised test, made from their words: gtest
// takes letters, digits and "_" only, and ctest shows them as the test's
// name ("the caller hangs up" is TheCallerHangsUp, "door's" is Doors).
#pragma once
#include <cctype>
#include <string>
#include <string_view>

namespace korvel::testing {

inline std::string CaseName(std::string_view words) {
  std::string name;
  bool upper = true;
  for (const char c : words) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\'') continue;
    if (std::isalnum(u) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(u)) : c;
    upper = false;
  }
  return name;
}

}  // namespace korvel::testing
