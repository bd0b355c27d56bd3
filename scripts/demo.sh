#!/usr/bin/env bash
# Builds KORVEL (Release, into build/), makes the demo BBS under demo/,
# shows what POST and PACK did and, on a terminal, reads the news as the
# SysOp (demo/run-read.sh; KORVEL_DEMO_NO_READ=1 stops after the posts).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build
build="$root/build"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target korvel korvel-fixture convfmt2 convfmt3
"$root/tools/demo/make-demo.sh" "$build" "$root/demo"

door="$root/demo/bbs/DOORS/NEWS"
echo
echo "== News files of the door ($door)"
ls -l "$door" | grep -i -E 'korvel\.(idx|dat|cfg)$' || true
echo
echo "== Activity log (demo/bbs/RG/LOGS/KORVEL.LOG)"
cat "$root/demo/bbs/RG/LOGS/"[Kk][Oo][Rr][Vv][Ee][Ll].[Ll][Oo][Gg] 2>/dev/null || echo "(no log written)"
echo
echo "Read the news as the SysOp:  demo/run-read.sh    (callers 2 ANSI, 3 AVATAR, 4 TTY: demo/run-read.sh 3)"
if [ -t 0 ] && [ -t 1 ] && [ -z "${KORVEL_DEMO_NO_READ:-}" ]; then
  echo "Starting it now; press a key to go on."
  sleep 2
  exec "$root/demo/run-read.sh"
fi
