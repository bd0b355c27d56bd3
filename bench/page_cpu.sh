#!/bin/sh
# CPU per page shown and answered (plain lines, a caller answering each page
# pause as it arrives; target <= 25 us), against a replay of the same bytes
# with the same waits, and the time from the caller's key to the first byte
# of the next page (target < 1 ms).
# Usage: bench/page_cpu.sh [BUILD_DIR] [PAGES]
exec "$(dirname "$0")/door_bench.sh" pages "$@"
