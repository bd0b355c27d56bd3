#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (into build-fuzz/) and
# runs every one of them for a while, side by side:
#   scripts/fuzz.sh                  each target for 20 seconds
#   scripts/fuzz.sh 60               each for 60 seconds
#   scripts/fuzz.sh 60 fuzz_telnet   only the ones named
# A target keeps what it found in build-fuzz/corpus/<target>/, so a later
# run goes on from there. An input that breaks a property or crashes is kept
# in build-fuzz/artifacts/ (run the target on that file to see it again) and
# the run fails; each target's output is in build-fuzz/logs/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
seconds="${1:-20}"
[ $# -gt 0 ] && shift
build="$root/build-fuzz"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_FUZZ=ON -DKORVEL_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
mkdir -p "$build/artifacts" "$build/logs"
most=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$most" ]; do sleep 1; done
  mkdir -p "$build/corpus/$target"
  rm -f "$build/logs/$target.status"
  (
    status=0
    # -timeout: an input that takes seconds is a fault too.
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" >"$build/logs/$target.log" 2>&1 || status=$?
    echo "$status" >"$build/logs/$target.status"
  ) &
done
wait

failed=0
for target in "${targets[@]}"; do
  status=$(cat "$build/logs/$target.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$target.log")
  if [ "$status" = 0 ]; then
    echo "$target: ${runs:-?} inputs in ${seconds}s, none failed"
  else
    failed=1
    echo "$target: FAILED (exit $status); its output:" >&2
    tail -n 40 "$build/logs/$target.log" >&2
  fi
done
exit "$failed"
