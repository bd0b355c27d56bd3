#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# when any is missing. Needs root (or sudo) only when something is missing.
#   scripts/install-deps.sh          everything
#   scripts/install-deps.sh build    only what building the programs needs
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(cmake ninja-build g++ make pkg-config)
if [ "${1:-all}" != build ]; then
  packages+=(libgtest-dev libgmock-dev libvterm-dev hyperfine faketime tmux lrzsz eatmydata
             clang libclang-rt-dev  # the fuzz targets: clang's libFuzzer and sanitizer runtimes
             chromium fonts-dejavu-core  # the browser check of the exported web page and feed, the pictures
             python3-feedparser  # a feed reader's view of the exported feed (tests)
             socat inetutils-telnet groff-base  # the door run as the README's recipes run it
             openbsd-inetd systemd  # inetd -d and systemd-socket-activate, for the service recipes
             time strace)  # GNU time: peak memory; strace: system calls per page (benchmarks)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then missing+=("$p"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "Please install as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
"${as_root[@]}" apt-get update </dev/null
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
