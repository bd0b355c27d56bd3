#!/bin/sh
# CPU per MB shown to an ANSI caller where nothing pauses (centred lines),
# against cat's CPU for the same bytes through a socket pair (target <= 6x).
# Usage: bench/output_cpu.sh [BUILD_DIR] [MEGABYTES]
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
exec "$build/bench/door_bench_tool" output "$build/korvel" ${2:+"$2"}
