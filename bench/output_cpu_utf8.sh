#!/bin/sh
# CPU per MB shown to an ANSI caller on a UTF-8 line (,utf8) where nothing
# pauses, against cat's CPU for the same bytes through a socket pair: the
# cost of the translation beside bench/output_cpu.sh.
# Usage: bench/output_cpu_utf8.sh [BUILD_DIR] [MEGABYTES]
KORVEL_BENCH_LINE_OPTIONS=,utf8 exec "$(dirname "$0")/door_bench.sh" output "$@"
