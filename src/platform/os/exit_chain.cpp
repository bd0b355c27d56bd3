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
ExitProc g_procs[kMaxProcs];
int g_procCount = 0;

ExitState g_state;
std::atomic<bool> g_ending{false};

// Runs every registered procedure once, newest first. A procedure may push
// new ones while running (an exit procedure that "puts back" its predecessor);
// those run too, before the older ones below them.
void RunChain() {
  while (g_procCount > 0) {
    ExitProc proc = g_procs[--g_procCount];
    if (proc != nullptr) proc();
  }
}

[[noreturn]] void EndProcess(int exitCode, bool flushStdio) {
  bool wasEnding = g_ending.exchange(true);
  if (wasEnding) {
    // A halt from inside an exit procedure: the chain goes on from where it is
    // (the caller's procedure has already been taken off), then the process
    // ends with the code of the first ending unless this one is a failure.
    if (g_state.errorCode == 0 && exitCode != g_state.exitCode) g_state.exitCode = exitCode;
  }
  RunChain();
  if (flushStdio) {
    std::fflush(nullptr);
  }
  _exit(g_state.exitCode & 0xFF);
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
volatile sig_atomic_t g_inFatal = 0;
alignas(16) unsigned char g_altStack[64 * 1024];

void FatalHandler(int sig, siginfo_t* info, void*) {
  int code = (sig == SIGFPE) ? rte::kDivisionByZero : rte::kGeneralProtection;
  if (g_inFatal) {
    _exit(g_state.errorCode != 0 ? (g_state.errorCode & 0xFF) : code);
  }
  g_inFatal = 1;
  bool alreadyEnding = g_ending.exchange(true);
  if (!alreadyEnding || g_state.errorCode == 0) {
    g_state.errorCode = code;
    g_state.exitCode = code;
    g_state.errorSeg = 0xFFFF;
    uintptr_t addr = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    g_state.errorOfs = addr != 0 ? static_cast<uint16_t>(addr & 0xFFFF) : static_cast<uint16_t>(sig);
  }
  RunChain();
  _exit(g_state.exitCode & 0xFF);
}

// Stop requests: taken at once inside a marked wait, else left pending.
volatile sig_atomic_t g_stopPending = 0;
volatile sig_atomic_t g_stopSignal = 0;
std::atomic<int> g_safeWaits{0};

void TerminateHandler(int sig) {
  if (g_ending.load()) {
    _exit(g_state.exitCode & 0xFF);
  }
  g_stopSignal = sig;
  if (g_safeWaits.load() > 0) {
    // Ending on request of the system: a normal halt that still leaves the
    // exit report behind. The program sits in a blocking call, so no lock
    // of the allocator or of stdio is held.
    g_state.stopSignal = sig;
    EndProcess(0, false);
  }
  g_stopPending = 1;
}

}  // namespace

void PushExitProc(ExitProc proc) {
  if (proc == nullptr) return;
  if (g_procCount >= kMaxProcs) {
    RunError(rte::kHeapOverflow, UnitNumber(__FILE__), static_cast<uint16_t>(__LINE__));
  }
  g_procs[g_procCount++] = proc;
}

const ExitState& CurrentExit() { return g_state; }

void Halt(int exitCode) {
  if (!g_ending.load()) {
    g_state.exitCode = exitCode;
    g_state.errorCode = 0;
    g_state.errorSeg = 0;
    g_state.errorOfs = 0;
  }
  EndProcess(exitCode, true);
}

void RunError(int code, uint16_t unit, uint16_t line) {
  if (!g_ending.load() || g_state.errorCode == 0) {
    // A failure inside an exit procedure after a normal halt still turns the
    // ending into a failure, so the code and the report tell the truth.
    g_state.exitCode = code;
    g_state.errorCode = code;
    g_state.errorSeg = unit;
    g_state.errorOfs = line;
  }
  EndProcess(code, true);
}

void RunErrorAt(int code, std::source_location where) {
  RunError(code, UnitNumber(where.file_name()), static_cast<uint16_t>(where.line()));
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
  if (g_stopPending != 0 && !g_ending.load()) {
    g_state.stopSignal = g_stopSignal;
    Halt(0);
  }
}

SignalSafeWait::SignalSafeWait() {
  ServiceStopRequest();
  g_safeWaits.fetch_add(1);
  // A request that came between the check and the mark.
  if (g_stopPending != 0) {
    g_safeWaits.fetch_sub(1);
    ServiceStopRequest();
  }
}

SignalSafeWait::~SignalSafeWait() { g_safeWaits.fetch_sub(1); }

void InstallFatalSignalHandlers() {
  stack_t ss {};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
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
