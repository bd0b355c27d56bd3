#!/bin/sh
# CPU per MB shown to an ANSI caller on a UTF-8 line (,utf8) where nothing
# pauses, against cat's CPU for the same bytes through a socket pair
# (target <= 5x) and against iconv -f CP437 -t UTF-8 of the bytes a CP437
# caller receives (target <= 1.0x): the cost of the translation beside
# bench/output_cpu.sh.
# Usage: bench/output_cpu_utf8.sh [BUILD_DIR] [MEGABYTES]
KORVEL_BENCH_LINE_OPTIONS=,utf8 exec "$(dirname "$0")/door_bench.sh" output "$@"
