#!/usr/bin/env bash
# Start-up cost: korvel PACK on an empty store against /bin/true.
#   bench/startup.sh [BUILD_DIR]
# Prints the ratio of the mean times (target <= 5).
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
WORK=$(mktemp -d /tmp/korvel-bench-startup-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# A host and a program directory with an empty store.
. "$(dirname "$0")/empty_store.sh"
pack="cd $PROG && ./korvel PACK >/dev/null"

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --runs 300 --export-json "$WORK/t.json" \
    -n pack "$PROG/korvel PACK" -n true "/bin/true" >/dev/null 2>&1 || \
  hyperfine --warmup 20 --runs 300 --export-json "$WORK/t.json" -n pack "$pack" -n true "/bin/true"
  read -r tpack ttrue < <(python3 -c "import json; r=json.load(open('$WORK/t.json'))['results']; print(r[0]['mean'], r[1]['mean'])")
else
  measure() {
    local s e
    s=$(date +%s.%N)
    for _ in $(seq 200); do bash -c "$1"; done
    e=$(date +%s.%N)
    echo "($e - $s) / 200" | bc -l
  }
  tpack=$(measure "$pack")
  ttrue=$(measure "/bin/true")
fi
python3 -c "print('PACK (empty store) %.2f ms, /bin/true %.2f ms, ratio %.2f (target <= 5)' % ($tpack*1e3, $ttrue*1e3, $tpack / $ttrue))"
