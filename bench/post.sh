#!/usr/bin/env bash
# POST of a 10 KB item, its text and then its record synced to disk before
# it reports success, against cp of the same bytes followed by sync of the
# copy: what saving those bytes safely costs at the least. Beside them the
# same POST with its syncs turned into no-ops (libeatmydata), which shows
# what the syncs themselves cost.
#   bench/post.sh [BUILD_DIR]   (a Release build is the fair one)
# The three run in turns, 41 rounds, on a disk file system (/var/tmp, or
# TMPDIR); prints the medians with their quartiles and the ratio of POST to
# cp + sync (target <= 2) with the quartiles of the per-round ratios.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/var/tmp}/korvel-bench-post-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# A host and a program directory with an empty store.
. "$(dirname "$0")/empty_store.sh"
echo "file system: $(stat -f -c %T "$WORK")"

NOSYNC=""
for lib in /usr/lib/*/libeatmydata.so /usr/lib/libeatmydata.so; do
  if [ -e "$lib" ]; then NOSYNC=$lib; break; fi
done
[ -n "$NOSYNC" ] || echo "libeatmydata not found (package eatmydata): no unsynced figure"

python3 - "$PROG" "$WORK" "$NOSYNC" <<'PY'
import os, statistics, subprocess, sys, time
prog, work, nosync = sys.argv[1:4]
item, copy = os.path.join(work, "item.txt"), os.path.join(work, "copy.txt")
line = "A line of a news item of ten kilobytes, as a SysOp posts one.\r\n"
with open(item, "w", newline="") as f:
    f.write((line * (10240 // len(line) + 1))[:10240])

def run(argv, env=None):
    start = time.perf_counter()
    subprocess.run(argv, cwd=prog, env=env, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

def post(env=None):
    return run(["./korvel", "POST", item], env)

def copy_and_sync():
    if os.path.exists(copy):
        os.unlink(copy)
    return run(["cp", item, copy]) + run(["sync", copy])

unsynced_env = dict(os.environ, LD_PRELOAD=nosync) if nosync else None
times = {"POST": [], "cp+sync": [], "POST unsynced": []}
for _ in range(41):
    times["POST"].append(post())
    times["cp+sync"].append(copy_and_sync())
    if unsynced_env:
        times["POST unsynced"].append(post(unsynced_env))

def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], statistics.median(values), q[2]

for name, values in times.items():
    if values:
        low, mid, high = quartiles(values)
        print("%-14s median %7.2f ms  (quartiles %.2f - %.2f)" % (name, mid * 1e3, low * 1e3, high * 1e3))
ratios = [p / c for p, c in zip(times["POST"], times["cp+sync"])]
low, mid, high = quartiles(ratios)
print("POST / cp+sync: %.2f (target <= 2; quartiles of the rounds %.2f - %.2f)" %
      (statistics.median(times["POST"]) / statistics.median(times["cp+sync"]), low, high))
if times["POST unsynced"]:
    print("the syncs cost POST %.2f ms of %.2f ms" %
          ((statistics.median(times["POST"]) - statistics.median(times["POST unsynced"])) * 1e3,
           statistics.median(times["POST"]) * 1e3))
PY
