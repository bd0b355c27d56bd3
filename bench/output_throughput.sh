#!/bin/sh
# Output throughput to an ANSI caller: READ of a 20 MB pipe-coded item over
# a socket pair, against cat of the same bytes through the same kind of
# socket pair; once with plain lines (page pauses answered by the caller) and
# once with centred lines (no pauses). Usage: bench/output_throughput.sh [BUILD_DIR] [MEGABYTES]
set -e
build=${1:-build}
mb=${2:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
echo "== plain lines: the caller answers every page pause"
"$build/bench/door_bench_tool" throughput "$build/korvel" "$mb"
echo "== centred lines: no page pauses, the output path alone"
"$build/bench/door_bench_tool" centred "$build/korvel" "$mb"
