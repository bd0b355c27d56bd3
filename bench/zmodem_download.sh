#!/bin/sh
# A 50 MB file by Zmodem to an rz caller through the door, over a socket
# pair and over telnet, against sz straight to rz over a socket pair; five
# rounds in turns.
# Usage: bench/zmodem_download.sh [BUILD_DIR] [MEGABYTES]
BENCH_TOOL=zmodem_bench_tool exec "$(dirname "$0")/door_bench.sh" download "$@"
