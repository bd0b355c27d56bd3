#!/bin/sh
# EXPORT /W of 20,000 items (the web page) against cat copying a file of the
# size EXPORT produced. Usage: bench/export_html.sh [BUILD_DIR] [RUNS]
# (target: median ratio <= 4)
set -eu
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-11}
ROOT=$(mktemp -d /tmp/korvel-bench-html-XXXXXX)
trap 'rm -rf "$ROOT"' EXIT
. "$(dirname "$0")/export_store.sh"
export_in_turns_with_cat /W
report_in_turns "EXPORT /W 20000 items" ""
