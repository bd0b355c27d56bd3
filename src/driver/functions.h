// The function flows and the pieces of start-up they share.
#pragma once
#include <cstdint>

namespace korvel {

int Startup(int argc, char** argv);  // runs start-up and the chosen function
int ShowUsage();    // --help: the command lines and settings on standard output; 0
int ShowVersion();  // --version; 0

// Reads the caller's user record; one that USERS.DAT does not hold is
// reported in plain words before the run ends with the read failure, and
// so is a host without user records (exit code 5).
void LoadCallerRecord(int32_t number);
void SetUpCaller();
void ShowTitle();
[[noreturn]] void ShowHelp(int screen);

void AddFunction();      // ADD
void EditFunction();     // EDIT
void ReadFunction();     // READ
void LibraryFunction();  // LIBRARY
void ExportFunction();   // EXPORT
void SetupFunction();    // SETUP

}  // namespace korvel
