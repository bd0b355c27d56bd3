/*
 * Walks the base display file, handed over without a date check, and its nine numbered companions,
 * each tested against the caller's last call, and shows what the walk yields.
 */
#include "driver/header_files.h"

#include <string>

#include "comm/colour.h"
#include "comm/session.h"
#include "driver/program_state.h"
#include "present/page_pause.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

void ForEachHeaderFile(const ProgramState& prog, const std::function<void(const std::string&)>& use) {
  const Session& s = Sess();
  const std::string base = prog.TextDir + prog.ProgramName;
  use(base);
  for (int i = 1; i <= 9; ++i) {
    const std::string name = base + LongToText(i);
    if (FileIsNewer(name + ".*", s.Caller.LastCallDate, s.Caller.LastCallTime)) use(name);
  }
}

void ShowHeaderFiles(const ProgramState& p, bool pauseAfterEach) {
  ForEachHeaderFile(p, [&](const std::string& name) {
    ShowDisplayFile(name);
    // A file that could not be shown leaves LastError nonzero, so no prompt follows it.
    if (pauseAfterEach && Sess().LastError == 0) HostPause(p.Host);
  });
}

}  // namespace korvel
