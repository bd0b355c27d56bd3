#!/bin/sh
# CPU per page shown and answered (plain lines, a caller answering each page
# pause as it arrives; target <= 25 us), against a replay of the same bytes
# with the same waits, and the time from the caller's key to the first byte
# of the next page (target < 1 ms).
# Usage: bench/page_cpu.sh [BUILD_DIR] [PAGES]
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
exec "$build/bench/door_bench_tool" pages "$build/korvel" ${2:+"$2"}
