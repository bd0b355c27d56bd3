#!/bin/sh
# Output throughput to an ANSI caller: READ of a 20 MB pipe-coded item over a
# socket pair, against cat of the same bytes through the same kind of socket
# pair, read by the same caller. Plain lines stop at every page: the door is
# timed at full speed (keys typed ahead) and with every pause answered as it
# comes (against a replay of the same bytes with the same waits); centred
# lines never stop. Usage: bench/output_throughput.sh [BUILD_DIR] [MEGABYTES]
set -e
build=${1:-build}
mb=${2:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
echo "== plain lines"
"$build/bench/door_bench_tool" throughput "$build/korvel" "$mb"
echo "== centred lines: no page pauses"
"$build/bench/door_bench_tool" centred "$build/korvel" "$mb"
