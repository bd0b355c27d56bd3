#!/bin/sh
# Start-up of READ to the first byte its caller sees, less the second the
# session waits when it opens a caller's line, against /bin/true
# (target <= 1.8x).
# Usage: bench/caller_startup.sh [BUILD_DIR]
exec "$(dirname "$0")/door_bench.sh" startup "$@"
