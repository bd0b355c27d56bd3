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
./korvel EXPORT -2 SIZE /R >/dev/null   # a file of the feed's size for cat
# EXPORT and cat in turns, each writing a new file (cutting the last run's
# file back to nothing would be timed as well); the ratio of each pair is
# taken, and the median of the ratios is the figure, the spread beside it.
: > TIMES
run=0
while [ "$run" -lt "$RUNS" ]; do
  rm -f OUT COPY
  t0=$(now); ./korvel EXPORT -2 OUT /R >/dev/null; t1=$(now)
  t2=$(now); cat SIZE > COPY; t3=$(now)
  echo "$t0 $t1 $t2 $t3" >> TIMES
  run=$((run + 1))
done
size=$(stat -c %s OUT)
entries=$(grep -c '^<entry>$' OUT)
sort_col() { awk -v c="$1" '{ print $c }' TIMES.d | sort -g; }
awk '{ printf "%.6f %.6f %.6f\n", $2 - $1, $4 - $3, ($2 - $1) / ($4 - $3) }' TIMES > TIMES.d
median() { sort_col "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
lo() { sort_col "$1" | head -1; }
hi() { sort_col "$1" | tail -1; }
awk -v e="$(median 1)" -v c="$(median 2)" -v r="$(median 3)" -v rlo="$(lo 3)" -v rhi="$(hi 3)" \
    -v elo="$(lo 1)" -v ehi="$(hi 1)" -v s="$size" -v n="$RUNS" -v k="$entries" 'BEGIN {
  printf "EXPORT /R 20000 items: median %.4f s (%.4f-%.4f), %d entries, %d bytes; cat of that size: median %.4f s\n", e, elo, ehi, k, s, c
  printf "ratio: median %.2f, spread %.2f-%.2f over %d alternating runs (target <= 4)\n", r, rlo, rhi, n }'
