// Program termination: a chain of exit procedures run once on every way out
// (normal halt, runtime failure, fatal signal), newest first.
#pragma once
#include <cstdint>
#include <source_location>
#include <string_view>

namespace korvel::platform {

using ExitProc = void (*)();

// Registers a procedure; procedures run in reverse order of registration.
void PushExitProc(ExitProc proc);

// State of the ending program, readable by exit procedures.
struct ExitState {
  int exitCode = 0;       // process exit code
  int errorCode = 0;      // runtime failure number, 0 for a normal halt
  uint16_t errorSeg = 0;  // failure location: source unit number
  uint16_t errorOfs = 0;  // failure location: line within the unit
  int stopSignal = 0;     // the signal of a stop request that ends the program, 0 for none
  // What failed, on which file and why, in plain words (platform/os/failure_text.h),
  // when the failure or refusal that ends the program said it; empty
  // otherwise. A fixed buffer: the exit chain may run from a signal handler.
  char why[1024] = {};
  bool Failing() const { return errorCode != 0; }
  bool Explained() const { return why[0] != '\0'; }
};
const ExitState& CurrentExit();

// Ends the program normally with the exit code, running the exit chain.
[[noreturn]] void Halt(int exitCode);
// Ends a run that refuses to go on, with its exit code and why.
[[noreturn]] void Halt(int exitCode, std::string_view why);

// Ends the program through the exit chain as a runtime failure; the failure
// number becomes the exit code. The location is unit:line of the failing step.
[[noreturn]] void RunError(int code, uint16_t unit, uint16_t line);
[[noreturn]] void RunErrorAt(int code, std::source_location where = std::source_location::current());
// The same with what failed, for the exit report (platform/os/failure_text.h).
[[noreturn]] void RunErrorAt(int code, std::string_view why,
                             std::source_location where = std::source_location::current());

// 16-bit number of a source file, derived from its base name.
uint16_t UnitNumber(const char* fileName);

// SIGSEGV, SIGBUS, SIGFPE, SIGILL become runtime failures (216, 216, 200, 216)
// that still run the exit chain; SIGTERM/SIGHUP/SIGINT end through Halt.
void InstallFatalSignalHandlers();

// A stop request (SIGTERM, SIGHUP, SIGINT) ends the program through Halt(0)
// at a safe point: at once when it arrives during a blocking wait marked
// with SignalSafeWait, otherwise the next time the program calls
// ServiceStopRequest (file and line operations do). Running the exit chain
// from the middle of arbitrary code could deadlock inside the allocator.
void ServiceStopRequest();
class SignalSafeWait {
 public:
  SignalSafeWait();   // also carries out a request that is already pending
  ~SignalSafeWait();
  SignalSafeWait(const SignalSafeWait&) = delete;
  SignalSafeWait& operator=(const SignalSafeWait&) = delete;
};

// Classic runtime failure numbers.
namespace rte {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kDiskRead = 100;
inline constexpr int kDiskWrite = 101;
inline constexpr int kFileNotAssigned = 102;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kNotOpenForInput = 104;
inline constexpr int kNotOpenForOutput = 105;
inline constexpr int kDivisionByZero = 200;
inline constexpr int kRangeCheck = 201;
inline constexpr int kHeapOverflow = 203;
inline constexpr int kGeneralProtection = 216;
}  // namespace rte

}  // namespace korvel::platform
