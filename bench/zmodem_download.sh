#!/bin/sh
# A 50 MB file by Zmodem to an rz caller through the door, over a socket
# pair and over telnet, against sz straight to rz over a socket pair.
# Usage: bench/zmodem_download.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/zmodem_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  # The bench tools come with the tests (the demo's build leaves them out).
  cmake -S "$here" -B "$build" -DKORVEL_TESTS=ON >/dev/null
  cmake --build "$build" --target korvel zmodem_bench_tool >/dev/null
fi
exec "$build/bench/zmodem_bench_tool" "$build/korvel" "${2:-50}" "${3:-5}"
