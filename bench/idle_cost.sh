#!/bin/sh
# CPU cost of a door that waits for a key, nobody typing for 10 seconds: SETUP
# at its first pause prompt, then ADD's line editor in the middle of a line.
# Usage: bench/idle_cost.sh [BUILD_DIR] [SECONDS]
set -e
build=${1:-build}
secs=${2:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
"$build/bench/door_bench_tool" idle "$build/korvel" "$secs"
exec "$build/bench/door_bench_tool" idle-editor "$build/korvel" "$secs"
