#!/bin/sh
# CPU cost of a door that waits for a key, nobody typing for 10 seconds: SETUP
# at its first pause prompt, then ADD's line editor in the middle of a line.
# Usage: bench/idle_cost.sh [BUILD_DIR] [SECONDS]
"$(dirname "$0")/door_bench.sh" idle "$@"
exec "$(dirname "$0")/door_bench.sh" idle-editor "$@"
