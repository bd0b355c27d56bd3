// Entry of the door: everything, including the end of the run, happens in
// Startup (it leaves through Halt or ExitDoor).
#include "driver/functions.h"

int main(int argc, char** argv) { return korvel::Startup(argc, argv); }
