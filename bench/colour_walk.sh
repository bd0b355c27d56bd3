#!/bin/sh
# The colour walk alone, without the door around it: 20 MB of pipe-coded
# text turned into an ANSI caller's bytes and the console's text page by
# page, against copying the same bytes out.
# Usage: bench/colour_walk.sh [BUILD_DIR] [MEGABYTES]
set -eu
BUILD=${1:-build}
"$BUILD/bench/colour_walk_tool" "${2:-20}"
