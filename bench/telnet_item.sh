#!/bin/sh
# A typical 20 KB item over loopback TCP in telnet mode, every page pause
# answered, against a replay of the same bytes.
# Usage: bench/telnet_item.sh [BUILD_DIR]
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/door_bench_tool" ] || [ ! -x "$build/korvel" ]; then
  cmake --build "$build" --target korvel door_bench_tool >/dev/null
fi
exec "$build/bench/door_bench_tool" telnet "$build/korvel"
