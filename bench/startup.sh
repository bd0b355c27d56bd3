#!/usr/bin/env bash
# Start-up cost: korvel PACK on an empty store against /bin/true.
#   bench/startup.sh [BUILD_DIR] [ROUNDS]
# Each round times both with hyperfine (started without a shell), the door
# first, then /bin/true, so that a busy spell of the machine falls on both.
# Prints the medians of the rounds' medians and the median ratio with its
# spread over the rounds (target <= 1.8).
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
ROUNDS=${2:-15}
command -v hyperfine >/dev/null || { echo "needs hyperfine (scripts/install-deps.sh)" >&2; exit 1; }
WORK=$(mktemp -d /tmp/korvel-bench-startup-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# A host and a program directory with an empty store.
. "$(dirname "$0")/empty_store.sh"

for round in $(seq "$ROUNDS"); do
  (cd "$PROG" && hyperfine -N --warmup 10 --runs 50 --export-json "$WORK/$round.json" \
    -n pack "./korvel PACK" -n true "/bin/true" >/dev/null 2>&1)
done
python3 - "$WORK" "$ROUNDS" <<'EOF'
import json, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])
pack, true = [], []
for round in range(1, rounds + 1):
    results = json.load(open(f"{work}/{round}.json"))["results"]
    pack.append(statistics.median(results[0]["times"]))
    true.append(statistics.median(results[1]["times"]))
ratios = [p / t for p, t in zip(pack, true)]
print("PACK (empty store) %.3f ms, /bin/true %.3f ms (medians of %d rounds)"
      % (statistics.median(pack) * 1e3, statistics.median(true) * 1e3, rounds))
print("ratio %.2f, round by round %.2f-%.2f (target <= 1.8)"
      % (statistics.median(ratios), min(ratios), max(ratios)))
EOF
