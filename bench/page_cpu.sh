#!/bin/sh
# CPU per page shown and answered (plain lines, a caller answering each page
# pause as it arrives; target <= 25 us), against a replay of the same bytes
# with the same waits, the time from the caller's key to the first byte
# of the next page (target < 0.1 ms), and the system calls per page counted
# by strace -c -f over a run of 1,000 pages (target <= 2, no signal
# delivered while the door waits at a pause).
# Usage: bench/page_cpu.sh [BUILD_DIR] [PAGES]
exec "$(dirname "$0")/door_bench.sh" pages "$@"
