#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (Debug, into build-asan/) and runs all tests there; extra arguments go to
# ctest, as with test.sh.
#
# Every program the tests start inherits the sanitizers' settings. An
# AddressSanitizer report (a leak among them) goes to a file in
# build-asan/sanitizer-reports/, and any such file fails the run, also when
# the test did not look at how that program ended. Undefined behaviour stops
# the program with exit code 86, which no test expects (GCC's runtime writes
# that report to the program's standard error whatever log_path says).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build-asan"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON
cmake --build "$build" -j"$(nproc)"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1:exitcode=86"

cd "$build"
status=0
ctest --output-on-failure -j8 "$@" || status=$?
shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  echo "Sanitizer reports (${#found[@]}):" >&2
  for report in "${found[@]}"; do
    echo "== $report" >&2
    cat "$report" >&2
  done
  status=1
fi
exit "$status"
