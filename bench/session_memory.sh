#!/bin/sh
# Private memory per READ session, 250 sessions on one store each in the
# middle of a 20 KB item (target <= 1 MB), against sleep(1).
# Usage: bench/session_memory.sh [BUILD_DIR] [SESSIONS]
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
exec "$build/bench/door_bench_tool" memory "$build/korvel" ${2:+"$2"}
