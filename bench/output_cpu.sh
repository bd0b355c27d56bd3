#!/bin/sh
# CPU per MB shown to an ANSI caller where nothing pauses (centred lines),
# against cat's CPU for the same bytes through a socket pair (target <= 4x).
# Usage: bench/output_cpu.sh [BUILD_DIR] [MEGABYTES]
exec "$(dirname "$0")/door_bench.sh" output "$@"
