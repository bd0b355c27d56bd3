#!/bin/sh
# READ of one 5 MB item (5,000,000 bytes of pipe-coded text, 4.77 MiB) to a
# caller on a socket pair, at full speed (the caller's keys are typed ahead,
# so the door never waits for them), against cat sending the very bytes the
# caller received through the same kind of socket, read by the same caller.
# The text phase is timed: from the first line of the item to the end prompt.
# Usage: bench/read_throughput.sh [BUILD_DIR]   (target: ratio <= 2)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
"$build/bench/door_bench_tool" throughput "$build/korvel" 4.77
