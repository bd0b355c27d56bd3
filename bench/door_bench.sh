#!/bin/sh
# Runs one measure of door_bench_tool (or of the tool BENCH_TOOL names) on a
# build, built first when its door or the tool is missing. The benchmark
# scripts of the door come here.
# Usage: bench/door_bench.sh MODE [BUILD_DIR] [NUMBER]
set -e
mode=$1
build=${2:-build}
tool=${BENCH_TOOL:-door_bench_tool}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
if [ ! -x "$build/bench/$tool" ] || [ ! -x "$build/korvel" ]; then
  # The bench tools come with the tests (the demo's build leaves them out).
  cmake -S "$here" -B "$build" -DKORVEL_TESTS=ON >/dev/null
  cmake --build "$build" --target korvel "$tool" >/dev/null
fi
exec "$build/bench/$tool" "$mode" "$build/korvel" ${3:+"$3"}
