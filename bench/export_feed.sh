#!/bin/sh
# EXPORT /R of 20,000 items (the Atom feed), posted a minute apart so that
# every entry has a date of its own, against cat copying a file of the size
# EXPORT produced. Usage: bench/export_feed.sh [BUILD_DIR] [RUNS]
# (target: median ratio <= 4)
set -eu
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-11}
ROOT=$(mktemp -d /tmp/korvel-bench-feed-XXXXXX)
trap 'rm -rf "$ROOT"' EXIT
MINUTES_APART=1
. "$(dirname "$0")/export_store.sh"
# The zone of the machine, as a SysOp's cron job has it (TZ unset).
unset TZ
export_in_turns_with_cat /R
report_in_turns "EXPORT /R 20000 items" "$(grep -c '^<entry>$' OUT) entries, "
