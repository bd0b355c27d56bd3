// The function flows and the pieces of start-up they share. Each function
// is handed the run's state that start-up made.
#pragma once
#include <cstdint>
#include <string>

namespace korvel {

struct ProgramState;
struct StoreSettings;

int Startup(int argc, char** argv);  // runs start-up and the chosen function
int ShowUsage();    // --help: the command lines and settings on standard output; 0
int ShowVersion();  // --version; 0

// Reads the caller's user record; one that USERS.DAT does not hold is
// reported in plain words before the run ends with the read failure, and
// so is a host without user records (exit code 5).
void LoadCallerRecord(ProgramState& p, int32_t number);
void SetUpCaller(ProgramState& p);
// Why a damaged configuration (its fault, store/config_check.h) is refused,
// in plain words with the remedy.
std::string DamagedConfigReason(const StoreSettings& files, const std::string& fault);
void ShowTitle(const ProgramState& p);
[[noreturn]] void ShowHelp(const ProgramState& p, int screen);

void AddFunction(ProgramState& p);      // ADD
void EditFunction(ProgramState& p);     // EDIT
void ReadFunction(ProgramState& p);     // READ
void LibraryFunction(ProgramState& p);  // LIBRARY
void ExportFunction(ProgramState& p);   // EXPORT
void SetupFunction(ProgramState& p);    // SETUP
// CHECK, the installation check: needs no caller, reads no more than it
// must and writes nothing; exit code 0 when every check is ok, else 1.
[[noreturn]] void CheckFunction(ProgramState& p);

}  // namespace korvel
