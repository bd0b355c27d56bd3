#include "platform/codes/code_table.h"

#include <cstdio>
#include <cstdlib>

namespace korvel::platform::codes {

// Only ever reached while a table is built at compile time, where calling
// it stops the build; it is defined for the linker's sake.
void TableFault(const char* why) {
  std::fprintf(stderr, "terminal code table: %s\n", why);
  std::abort();
}

}  // namespace korvel::platform::codes
