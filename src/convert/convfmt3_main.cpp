/*
 * Passes the command line to RunConvFmt3, which ends through Halt.
 */
#include "convert/format300.h"

int main(int argc, char** argv) { return korvel::convert::RunConvFmt3(argc, argv); }
