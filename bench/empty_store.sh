# Sourced by the benchmarks that need an empty store: a host below $WORK and
# its program directory $PROG with korvel from $BUILD and an empty index and
# data file (the first run has made the configuration file).
eval "$("$BUILD/bench/make_store_tool" "$WORK" 0 0)"
export KORVEL_NOW="1993-11-13 10:00:00"
PROG="$WORK/prog"
cp "$BUILD/korvel" "$PROG/korvel"
(cd "$PROG" && ./korvel PACK >/dev/null)
