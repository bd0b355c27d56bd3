#!/bin/sh
# Start-up of READ to the first byte its caller sees, less the second the
# session waits when it opens a caller's line, against /bin/true
# (target <= 3x).
# Usage: bench/caller_startup.sh [BUILD_DIR]
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
exec "$build/bench/door_bench_tool" startup "$build/korvel"
