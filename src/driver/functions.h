// The function flows and the pieces of start-up they share.
#pragma once

namespace korvel {

int Startup(int argc, char** argv);  // runs start-up and the chosen function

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
