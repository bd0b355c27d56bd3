#!/usr/bin/env bash
# PACK of a large store against cp of its data file followed by an fsync of
# the copy (PACK syncs its new files before it commits them, which a plain cp
# never does), and PACK's peak resident memory. For scale it also times a
# durable copy of only the bytes PACK keeps (it still has to read the whole
# store to find them).
#   bench/pack.sh [BUILD_DIR] [ROUNDS]   (a Release build is the fair one)
# Store: 100,000 items, 200 MB of text, half of them deleted or expired.
# Each round restores the store and runs PACK, cp and cp + fsync in turn, each
# after a sync, so that a busy spell of the machine falls on all three. Prints
# the medians with their spread, the ratio of PACK's time to cp + fsync's
# (target <= 1.0) and to cp's, and PACK's peak resident memory (target <= 16
# MiB) beside cp's.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
ROUNDS=${2:-7}
WORK=$(mktemp -d /tmp/korvel-bench-pack-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

eval "$("$BUILD/bench/make_store_tool" "$WORK" 100000 200)"
export KORVEL_NOW="1993-11-13 10:00:00"
PROG="$WORK/prog"
cp "$BUILD/korvel" "$PROG/korvel"
# First run creates the configuration file; then keep pristine copies.
(cd "$PROG" && ./korvel PACK HELP >/dev/null)
cp "$PROG/KORVEL.IDX" "$WORK/orig.IDX"
cp "$PROG/KORVEL.DAT" "$WORK/orig.DAT"
ls -l "$WORK/orig.DAT" "$WORK/orig.IDX"

python3 - "$WORK" "$ROUNDS" <<'EOF'
import os, shutil, statistics, subprocess, sys, time

work, rounds = sys.argv[1], int(sys.argv[2])
prog = os.path.join(work, "prog")
orig_dat, copy = os.path.join(work, "orig.DAT"), os.path.join(work, "copy.DAT")
peak = os.path.join(work, "peak")

def run(argv, cwd=None):
    """Runs one program; returns its wall time and peak resident memory (KiB).
    The peak comes from GNU time: a child's peak counts what its parent had
    when it forked, which for this script would be more than PACK's own."""
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak] + argv, cwd=cwd, stdout=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed: exit {done.returncode}")
    return elapsed, int(open(peak).read().split()[-1])

def restore():
    for name in ("IDX", "DAT"):
        shutil.copyfile(os.path.join(work, "orig." + name), os.path.join(prog, "KORVEL." + name))
    os.sync()

def no_copy():
    if os.path.exists(copy):
        os.unlink(copy)
    os.sync()

kept = os.path.join(work, "kept.DAT")  # the bytes PACK writes: what it keeps
pack, cp, cpsync, keptsync, pack_rss, cp_rss = [], [], [], [], [], []
for _ in range(rounds):
    restore()
    t, rss = run(["./korvel", "PACK"], cwd=prog)
    pack.append(t)
    pack_rss.append(rss)
    if not os.path.exists(kept):
        with open(kept, "wb") as out:
            for name in ("DAT", "IDX"):
                with open(os.path.join(prog, "KORVEL." + name), "rb") as part:
                    shutil.copyfileobj(part, out)
    no_copy()
    t, _ = run(["cp", kept, copy])
    t += run(["sync", copy])[0]
    keptsync.append(t)
    no_copy()
    t, rss = run(["cp", orig_dat, copy])
    cp.append(t)
    cp_rss.append(rss)
    no_copy()
    t, _ = run(["cp", orig_dat, copy])
    t += run(["sync", copy])[0]
    cpsync.append(t)

def seconds(values):
    return "%.3f s (spread %.3f-%.3f)" % (statistics.median(values), min(values), max(values))

ratios = [p / c for p, c in zip(pack, keptsync)]
whole = [p / c for p, c in zip(pack, cpsync)]
print("PACK                    " + seconds(pack))
print("cp                      " + seconds(cp))
print("cp + fsync              " + seconds(cpsync))
print("cp + fsync, kept bytes  " + seconds(keptsync))
print("PACK / (cp + fsync of the store's data file): %.2f, round by round %.2f-%.2f (target <= 1.0)"
      % (statistics.median(whole), min(whole), max(whole)))
print("PACK / (cp + fsync of only the bytes it keeps): %.2f (%.2f-%.2f); PACK / cp: %.2f"
      % (statistics.median(ratios), min(ratios), max(ratios),
         statistics.median([p / c for p, c in zip(pack, cp)])))
print("peak resident memory: PACK %.1f MiB (target <= 16 MiB), cp %.1f MiB"
      % (max(pack_rss) / 1024, max(cp_rss) / 1024))
EOF

# The last round's PACK left the packed store: half of the items.
echo "index after PACK: $(( $(stat -c %s "$PROG/KORVEL.IDX") / 200 )) items, data $(stat -c %s "$PROG/KORVEL.DAT") bytes"
