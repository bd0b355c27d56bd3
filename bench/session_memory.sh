#!/bin/sh
# Private memory per READ session, 250 sessions on one store each in the
# middle of a 20 KB item (target <= 1 MB), against sleep(1).
# Usage: bench/session_memory.sh [BUILD_DIR] [SESSIONS]
exec "$(dirname "$0")/door_bench.sh" memory "$@"
