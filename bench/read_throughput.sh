#!/bin/sh
# READ of one 5 MB item to a caller on a socket, at full speed, against cat
# sending the same bytes through the same kind of socket.
# Usage: bench/read_throughput.sh [BUILD_DIR]   (target: ratio <= 2)
set -eu
BUILD=$(cd "${1:-build}" && pwd)
ROOT=$(mktemp -d /tmp/korvel-bench-read-XXXXXX)
trap 'rm -rf "$ROOT"' EXIT
eval "$("$BUILD/bench/bench_store_tool" "$ROOT" 1 5000000)"
ln -s "$(realpath "$BUILD/korvel")" "$ROOT/DOOR/korvel"
export KORVEL_NOW="1993-11-06 10:00:00"
cd "$ROOT/DOOR"
./korvel HELP >/dev/null 2>&1 || true
SINK=$(realpath "$BUILD/bench/socket_sink_tool")
set -- $("$SINK" ./korvel READ 0 1 38400 </dev/null)
rbytes=$1 rsecs=$2
set -- $("$SINK" sh -c 'cat KORVEL.DAT >&3')
cbytes=$1 csecs=$2
# The door waits 1 s when it opens the line and 1.5 s after the reading tip;
# the second figure leaves those fixed waits out.
awk -v rb="$rbytes" -v rs="$rsecs" -v cb="$cbytes" -v cs="$csecs" 'BEGIN {
  printf "READ: %d bytes in %.3f s; cat: %d bytes in %.3f s\n", rb, rs, cb, cs
  printf "ratio %.1f; without the 2.5 s of fixed waits %.1f (target <= 2)\n", rs / cs, (rs - 2.5) / cs }'
