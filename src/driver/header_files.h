// The display files the SysOp puts before the items (option /U).
#pragma once
#include <functional>
#include <string>

namespace korvel {

struct ProgramState;

// The names of the header files the caller gets, each handed to `use`:
// TextDir + ProgramName, then ProgramName1 to ProgramName9 each when the
// first file matching its name + ".*" is dated on or after the caller's last
// call.
void ForEachHeaderFile(const ProgramState& p, const std::function<void(const std::string&)>& use);

// Shows them: READ waits with the host's pause prompt after each one shown,
// EDIT goes on at once.
void ShowHeaderFiles(const ProgramState& p, bool pauseAfterEach);

}  // namespace korvel
