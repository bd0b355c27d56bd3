#!/bin/sh
# Private memory per READ session at 1,000 sessions on one store, each in the
# middle of a 20 KB item, while POST and PACK run on the store (target <=
# 300 kB, against sleep(1)); the time from a caller's key to his next page
# (target p99 < 1 ms) and the errors (target none).
# Usage: bench/session_memory.sh [BUILD_DIR] [SESSIONS]
# A descriptor per caller, and the doors' own.
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)"
exec "$(dirname "$0")/door_bench.sh" memory "$@"
