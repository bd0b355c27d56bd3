#!/bin/sh
# CountAvailable over 100,000 records with mixed access conditions.
# Usage: bench/count_available.sh [BUILD_DIR]
set -eu
BUILD=${1:-build}
"$BUILD/bench/count_available_tool" 100000
