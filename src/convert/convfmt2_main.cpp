/*
 * Passes the command line to RunConvFmt2, which ends through Halt.
 */
#include "convert/format220.h"

int main(int argc, char** argv) { return korvel::convert::RunConvFmt2(argc, argv); }
