#!/bin/sh
# A typical 20 KB item over loopback TCP in telnet mode, every page pause
# answered, against a replay of the same bytes.
# Usage: bench/telnet_item.sh [BUILD_DIR]
exec "$(dirname "$0")/door_bench.sh" telnet "$@"
