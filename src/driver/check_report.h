// The lines of CHECK, the installation check: one per check, "ok" with what
// was found, or "FAIL" with why and the remedy, on the console as they are
// made; and what the checks share: what the user the door runs as may do
// with a file, and how to put that right.
#pragma once
#include <string>
#include <string_view>

namespace korvel {

class CheckReport {
 public:
  void Ok(std::string_view what, std::string_view found);
  void Fail(std::string_view what, std::string_view why, std::string_view remedy);
  int Checked() const { return checked_; }
  int Failed() const { return failed_; }

 private:
  int checked_ = 0, failed_ = 0;
};

// 0 when the user the program runs as may do `mode` (R_OK, W_OK, X_OK, as
// access(2)) with the path, else the system's reason (an errno value).
int AccessFor(const std::string& path, int mode);

// The remedy for a path the door's user may not use as it needs (`right`:
// "read", "write to"): for a refusal, whom to give it to; for a read-only
// file system, that it is one.
std::string AccessRemedy(const std::string& path, int systemError, std::string_view right);

}  // namespace korvel
