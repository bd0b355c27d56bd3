#!/bin/sh
# EXPORT of 20,000 ANSI items against cat copying a file of the size EXPORT
# produced. Usage: bench/export.sh [BUILD_DIR]   (target: ratio <= 3)
set -eu
BUILD=$(cd "${1:-build}" && pwd)
ROOT=$(mktemp -d /tmp/korvel-bench-export-XXXXXX)
trap 'rm -rf "$ROOT"' EXIT
. "$(dirname "$0")/export_store.sh"
# Five runs of each, in turns; the fastest of each is compared, which is the
# figure least disturbed by other work on the machine. Each run writes a new
# file: cutting the last run's 22 MB back to nothing costs as much as a third
# of the writing, and only the first run of cat would escape it.
best_e=999; best_c=999
for run in 1 2 3 4 5; do
  rm -f OUT COPY
  t0=$(now); ./korvel EXPORT -2 OUT >/dev/null; t1=$(now)
  t2=$(now); cat OUT > COPY; t3=$(now)
  best_e=$(echo "e=$t1 - $t0; if (e < $best_e) e else $best_e" | bc)
  best_c=$(echo "c=$t3 - $t2; if (c < $best_c) c else $best_c" | bc)
done
size=$(stat -c %s OUT)
awk -v e="$best_e" -v c="$best_c" -v s="$size" 'BEGIN {
  printf "EXPORT 20000 items: %.3f s, %d bytes; cat of that size: %.3f s; ratio %.1f (target <= 3)\n", e, s, c, e / c }'
