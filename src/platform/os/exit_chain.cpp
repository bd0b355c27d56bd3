#include "platform/os/exit_chain.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvel::platform {
namespace {

// A fixed table rather than a vector: the chain must still run from a signal
// handler, where allocating memory is not safe.
constexpr int kMaxProcs = 64;
ExitProc gProcs[kMaxProcs];
int gProcCount = 0;

ExitState gState;
std::atomic<bool> gEnding{false};

// Runs every registered procedure once, newest first. A procedure may push
// new ones while running (an exit procedure that "puts back" its predecessor);
// those run too, before the older ones below them.
void RunChain() {
  while (gProcCount > 0) {
    ExitProc proc = gProcs[--gProcCount];
    if (proc != nullptr) proc();
  }
}

[[noreturn]] void EndProcess(int exitCode, bool flushStdio) {
  bool wasEnding = gEnding.exchange(true);
  if (wasEnding) {
    // A halt from inside an exit procedure: the chain goes on from where it is
    // (the caller's procedure has already been taken off), then the process
    // ends with the code of the first ending unless this one is a failure.
    if (gState.errorCode == 0 && exitCode != gState.exitCode) gState.exitCode = exitCode;
  }
  RunChain();
  if (flushStdio) {
    std::fflush(nullptr);
  }
  _exit(gState.exitCode & 0xFF);
}

void KeepWhy(std::string_view why) {
  const size_t n = why.size() < sizeof gState.why - 1 ? why.size() : sizeof gState.why - 1;
  if (n > 0) std::memcpy(gState.why, why.data(), n);
  gState.why[n] = '\0';
}

const char* BaseName(const char* fileName) {
  const char* base = fileName;
  for (const char* p = fileName; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// Signal handling: the first fatal signal records the failure and runs the
// chain; a fault while the chain runs ends the process at once.
volatile sig_atomic_t gInFatal = 0;
alignas(16) unsigned char gAltStack[64 * 1024];

void FatalHandler(int sig, siginfo_t* info, void*) {
  int code = (sig == SIGFPE) ? rte::kDivisionByZero : rte::kGeneralProtection;
  if (gInFatal) {
    _exit(gState.errorCode != 0 ? (gState.errorCode & 0xFF) : code);
  }
  gInFatal = 1;
  bool alreadyEnding = gEnding.exchange(true);
  if (!alreadyEnding || gState.errorCode == 0) {
    gState.errorCode = code;
    gState.exitCode = code;
    gState.errorSeg = 0xFFFF;
    uintptr_t addr = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    gState.errorOfs = addr != 0 ? static_cast<uint16_t>(addr & 0xFFFF) : static_cast<uint16_t>(sig);
    gState.why[0] = '\0';  // a fault says nothing of a file
  }
  RunChain();
  _exit(gState.exitCode & 0xFF);
}

// Stop requests: taken at once inside a marked wait, else left pending.
volatile sig_atomic_t gStopPending = 0;
volatile sig_atomic_t gStopSignal = 0;
std::atomic<int> gSafeWaits{0};

void TerminateHandler(int sig) {
  if (gEnding.load()) {
    _exit(gState.exitCode & 0xFF);
  }
  gStopSignal = sig;
  if (gSafeWaits.load() > 0) {
    // Ending on request of the system: a normal halt that still leaves the
    // exit report behind. The program sits in a blocking call, so no lock
    // of the allocator or of stdio is held.
    gState.stopSignal = sig;
    EndProcess(0, false);
  }
  gStopPending = 1;
}

}  // namespace

void PushExitProc(ExitProc proc) {
  if (proc == nullptr) return;
  if (gProcCount >= kMaxProcs) {
    RunError(rte::kHeapOverflow, UnitNumber(__FILE__), static_cast<uint16_t>(__LINE__));
  }
  gProcs[gProcCount++] = proc;
}

const ExitState& CurrentExit() { return gState; }

void Halt(int exitCode) { Halt(exitCode, {}); }

void Halt(int exitCode, std::string_view why) {
  if (!gEnding.load()) {
    gState.exitCode = exitCode;
    gState.errorCode = 0;
    gState.errorSeg = 0;
    gState.errorOfs = 0;
    KeepWhy(why);
  }
  EndProcess(exitCode, true);
}

namespace {

[[noreturn]] void Fail(int code, uint16_t unit, uint16_t line, std::string_view why) {
  if (!gEnding.load() || gState.errorCode == 0) {
    // A failure inside an exit procedure after a normal halt still turns the
    // ending into a failure, so the code and the report tell the truth.
    gState.exitCode = code;
    gState.errorCode = code;
    gState.errorSeg = unit;
    gState.errorOfs = line;
    KeepWhy(why);
  }
  EndProcess(code, true);
}

}  // namespace

void RunError(int code, uint16_t unit, uint16_t line) { Fail(code, unit, line, {}); }

void RunErrorAt(int code, std::source_location where) {
  Fail(code, UnitNumber(where.file_name()), static_cast<uint16_t>(where.line()), {});
}

void RunErrorAt(int code, std::string_view why, std::source_location where) {
  Fail(code, UnitNumber(where.file_name()), static_cast<uint16_t>(where.line()), why);
}

uint16_t UnitNumber(const char* fileName) {
  if (fileName == nullptr) return 0;
  // FNV-1a over the base name, folded to 16 bits.
  uint32_t hash = 2166136261u;
  for (const char* p = BaseName(fileName); *p != '\0'; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 16777619u;
  }
  return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

void ServiceStopRequest() {
  if (gStopPending != 0 && !gEnding.load()) {
    gState.stopSignal = gStopSignal;
    Halt(0);
  }
}

SignalSafeWait::SignalSafeWait() {
  ServiceStopRequest();
  gSafeWaits.fetch_add(1);
  // A request that came between the check and the mark.
  if (gStopPending != 0) {
    gSafeWaits.fetch_sub(1);
    ServiceStopRequest();
  }
}

SignalSafeWait::~SignalSafeWait() { gSafeWaits.fetch_sub(1); }

void InstallFatalSignalHandlers() {
  stack_t ss {};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = FatalHandler;
  // SA_NODEFER: a fault inside the exit chain must re-enter the handler (and
  // hit the guard there); a blocked synchronous signal would kill the process
  // with the default action instead of the failure's exit code.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);

  struct sigaction term {};
  term.sa_handler = TerminateHandler;
  sigemptyset(&term.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&term.sa_mask, sig);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &term, nullptr);
}

}  // namespace korvel::platform
