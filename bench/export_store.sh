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
