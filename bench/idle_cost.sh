#!/bin/sh
# CPU cost of a door that waits for a key: SETUP at its first pause prompt,
# nobody typing for 10 seconds. Usage: bench/idle_cost.sh [BUILD_DIR] [SECONDS]
set -e
build=${1:-build}
secs=${2:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
exec "$build/bench/door_bench_tool" idle "$build/korvel" "$secs"
