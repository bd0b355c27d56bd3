# Sourced by the EXPORT benchmarks: a host below $ROOT and a store of 20,000
# items of 400 bytes in $ROOT/DOOR (posted at one moment, or $MINUTES_APART
# minutes apart), with korvel from $BUILD beside it and its configuration
# made; the working directory is $ROOT/DOOR afterwards, and now() prints the
# time in seconds.
eval "$("$BUILD/bench/bench_store_tool" "$ROOT" 20000 400 ${MINUTES_APART:-})"
ln -s "$(realpath "$BUILD/korvel")" "$ROOT/DOOR/korvel"
export KORVEL_NOW="1993-11-06 10:00:00"
cd "$ROOT/DOOR"
now() { date +%s.%N; }
./korvel HELP >/dev/null 2>&1 || true   # creates the configuration once

# export_in_turns_with_cat FORM: EXPORT in the form (/W, /R) and cat of a
# file of its size in turns, $RUNS of each, each writing a new file (cutting
# the last run's file back to nothing would be timed as well). Leaves the
# export in OUT and each pair's seconds and their ratio in TIMES.d; median,
# lo and hi of a column (1 EXPORT, 2 cat, 3 the ratio) read them.
export_in_turns_with_cat() {
  ./korvel EXPORT -2 SIZE "$1" >/dev/null
  : > TIMES
  run=0
  while [ "$run" -lt "$RUNS" ]; do
    rm -f OUT COPY
    t0=$(now); ./korvel EXPORT -2 OUT "$1" >/dev/null; t1=$(now)
    t2=$(now); cat SIZE > COPY; t3=$(now)
    echo "$t0 $t1 $t2 $t3" >> TIMES
    run=$((run + 1))
  done
  awk '{ printf "%.6f %.6f %.6f\n", $2 - $1, $4 - $3, ($2 - $1) / ($4 - $3) }' TIMES > TIMES.d
}
sort_col() { awk -v c="$1" '{ print $c }' TIMES.d | sort -g; }
median() { sort_col "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
lo() { sort_col "$1" | head -1; }
hi() { sort_col "$1" | tail -1; }

# report_in_turns WHAT ALSO: the two lines of the figures, the median of the
# ratios being the figure and the spread beside it; ALSO goes before the size.
report_in_turns() {
  awk -v what="$1" -v also="$2" -v e="$(median 1)" -v c="$(median 2)" -v r="$(median 3)" -v rlo="$(lo 3)" \
      -v rhi="$(hi 3)" -v elo="$(lo 1)" -v ehi="$(hi 1)" -v s="$(stat -c %s OUT)" -v n="$RUNS" 'BEGIN {
    printf "%s: median %.4f s (%.4f-%.4f), %s%d bytes; cat of that size: median %.4f s\n", what, e, elo, ehi, also, s, c
    printf "ratio: median %.2f, spread %.2f-%.2f over %d alternating runs (target <= 4)\n", r, rlo, rhi, n }'
}
