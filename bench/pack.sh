#!/usr/bin/env bash
# PACK of a large store against cp of its data file.
#   bench/pack.sh [BUILD_DIR]   (a Release build is the fair one)
# Store: 100,000 items, about 200 MB of text, half of them deleted or expired.
# Prints the ratio of the mean PACK time to the mean cp time (target <= 1.5),
# and to cp followed by an fsync of the copy: PACK syncs its new files before
# it commits them, which a plain cp never does.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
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

restore="cp $WORK/orig.IDX $PROG/KORVEL.IDX && cp $WORK/orig.DAT $PROG/KORVEL.DAT && sync"
pack="cd $PROG && ./korvel PACK >/dev/null"
copy="cp $WORK/orig.DAT $WORK/copy.DAT"
copysync="cp $WORK/orig.DAT $WORK/copy.DAT && sync $WORK/copy.DAT"

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 10 --export-json "$WORK/t.json" \
    --prepare "$restore" -n pack "$pack" \
    --prepare "rm -f $WORK/copy.DAT && sync" -n cp "$copy" \
    --prepare "rm -f $WORK/copy.DAT && sync" -n cp+sync "$copysync"
  read -r tpack tcp tsync < <(python3 -c "import json,sys; r=json.load(open('$WORK/t.json'))['results']; print(r[0]['mean'], r[1]['mean'], r[2]['mean'])")
else
  measure() {  # prepare command, timed command
    local total=0 i s e
    for i in 1 2 3 4 5; do
      bash -c "$1"
      s=$(date +%s.%N); bash -c "$2"; e=$(date +%s.%N)
      total=$(echo "$total + $e - $s" | bc -l)
    done
    echo "$total / 5" | bc -l
  }
  tpack=$(measure "$restore" "$pack")
  tcp=$(measure "rm -f $WORK/copy.DAT && sync" "$copy")
  tsync=$(measure "rm -f $WORK/copy.DAT && sync" "$copysync")
fi
# The packed store must hold half of the items.
(cd "$PROG" && ./korvel PACK >/dev/null)
echo "index after PACK: $(( $(stat -c %s "$PROG/KORVEL.IDX") / 200 )) items, data $(stat -c %s "$PROG/KORVEL.DAT") bytes"
python3 -c "print('PACK %.3f s, cp %.3f s, ratio %.2f (target <= 1.5); cp+sync %.3f s, ratio %.2f' % ($tpack, $tcp, $tpack / $tcp, $tsync, $tpack / $tsync))"
