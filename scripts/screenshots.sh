#!/usr/bin/env bash
# Makes the README's pictures from the demo BBS, and checks that they are
# those of the demo as it is now.
#
#   scripts/screenshots.sh [BUILD_DIR]          make docs/screenshots/*.png
#   scripts/screenshots.sh --check [BUILD_DIR]  make the pages they are
#       shot from in a scratch directory and compare them with
#       docs/screenshots/SOURCES (no picture is shot: only the pages are
#       compared); exit 1 when the demo or the door shows something else now
#       (then run the script without --check and commit the new pictures),
#       77 when tmux or python3 is missing (or chromium, to make them)
#
# Without BUILD_DIR it builds the Release into build/ as demo.sh does.
#
# The pictures are of what a caller sees: READ for the demo's ANSI caller
# on a terminal of its own (tmux, 80x25, UTF-8), its title and the item
# "Welcome to Harbor Lights" at its end prompt; and the web page of EXPORT
# /W for the guest account, as the README's publishing script makes it.
# Each screen becomes a web page (scripts/terminal_html.py) that headless
# Chromium shoots; SOURCES holds a SHA-256 of every page a picture is
# shot from, which --check makes again and compares.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi

tools=(tmux python3)
$check || tools+=(chromium)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: needs $tool (scripts/install-deps.sh)" >&2
    exit 77
  fi
done

if [ $# -ge 1 ]; then
  build="$(cd "$1" && pwd)"
else
  "$root/scripts/install-deps.sh" build
  build="$root/build"
  generator=()
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target korvel korvel-fixture >/dev/null
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/korvel-shots-XXXXXX")"
socket="korvel-shots-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

shots="$root/docs/screenshots"
$check && shots="$work/shots"
mkdir -p "$shots"

demo="$work/demo"
"$root/tools/demo/make-demo.sh" "$build" "$demo" >/dev/null

# The caller's terminal is the tmux pane itself: it is the door's line
# (raw, as a serial line the host set up), the console goes nowhere.
cat > "$work/caller.sh" <<CALLER
#!/bin/sh
stty raw -echo
. "$demo/env.sh"
export KORVEL_NOW="1993-11-06 21:00:00" KORVEL_COM1="\$(tty),utf8"
cd "$demo/bbs/DOORS/NEWS"
./korvel READ 2 1 38400 >/dev/null 2>&1
sleep 600
CALLER
chmod +x "$work/caller.sh"

# Waits until the pane shows the text (30 s at most).
wait_for() {
  for _ in $(seq 300); do
    if tmux -L "$socket" capture-pane -p -t shots | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "$0: the screen never showed \"$1\":" >&2
  tmux -L "$socket" capture-pane -p -t shots >&2
  exit 1
}
capture() { tmux -L "$socket" capture-pane -p -e -N -t shots > "$work/$1.screen"; }

tmux -L "$socket" new-session -d -s shots -x 80 -y 25 "$work/caller.sh"
wait_for "[Press any key]"
capture read-title
tmux -L "$socket" send-keys -t shots Space
# The installation item first, whose reading pause takes ten seconds.
wait_for "(R)eread <CR>Next"
tmux -L "$socket" send-keys -t shots Enter
wait_for "Nodes 2 and 3 are open"
wait_for "(R)eread <CR>Next"
capture read-item
tmux -L "$socket" kill-server

# The web page, exported for the guest account (user record 5).
(
  . "$demo/env.sh"
  export KORVEL_BBS_NAME="Harbor Lights"
  cd "$demo/bbs/DOORS/NEWS"
  ./korvel EXPORT 5 "$work/export-web" /W /X /V >/dev/null
)
mv "$work/export-web.HTM" "$work/export-web.html"
for name in read-title read-item; do
  "$root/scripts/terminal_html.py" "KORVEL READ" < "$work/$name.screen" > "$work/$name.html"
done

# Shoots a page at the given size.
shoot() {
  local page="$1" png="$2" size="$3" profile
  profile="$(mktemp -d "$work/chromium-XXXXXX")"
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
               --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$profile"
               --window-size="$size" --screenshot="$png")
  # Chromium's sandbox will not start as root; everybody else keeps it.
  if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi
  chromium "${flags[@]}" "file://$page" >"$work/chromium.log" 2>&1 || {
    cat "$work/chromium.log" >&2
    exit 1
  }
  if [ ! -s "$png" ]; then
    echo "$0: chromium made no picture of $page" >&2
    cat "$work/chromium.log" >&2
    exit 1
  fi
}

if ! $check; then
  # 80 columns of 16 px DejaVu Sans Mono (9.63 px each) and 25 rows of
  # 19.2 px, with the page's padding of 8 px around.
  shoot "$work/read-title.html" "$shots/read-title.png" 788,496
  shoot "$work/read-item.html" "$shots/read-item.png" 788,496
  # The web page: its rows, and its padding of 1em above and below.
  rows=$(python3 -c 'import sys; t=open(sys.argv[1],encoding="utf-8").read(); print(t[t.index("<pre>"):t.index("</pre>")].count("\n"))' \
    "$work/export-web.html")
  shoot "$work/export-web.html" "$shots/export-web.png" "800,$(( (rows * 192 + 9) / 10 + 32 ))"
fi

(cd "$work" && sha256sum read-title.html read-item.html export-web.html) > "$shots/SOURCES"
if $check; then
  if ! diff -u "$root/docs/screenshots/SOURCES" "$shots/SOURCES" >&2; then
    echo "$0: the pictures in docs/screenshots are not those of the demo as it is now;" >&2
    echo "make them again with scripts/screenshots.sh and commit them" >&2
    exit 1
  fi
  echo "docs/screenshots show the demo as it is now"
else
  echo "Pictures made in $shots"
fi
