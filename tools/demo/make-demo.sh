#!/usr/bin/env bash
# make-demo.sh BUILD_DIR DEMO_DIR
#
# Builds the demo BBS "Harbor Lights" under DEMO_DIR from a KORVEL build:
#   DEMO_DIR/bbs/            drive C: of the host (KORVEL_DRIVE_C)
#   DEMO_DIR/bbs/RG/         RENEGADE.DAT; DATA, TEXT and LOGS below it
#   DEMO_DIR/bbs/DOORS/NEWS/ the door: korvel, its news and configuration files
#   DEMO_DIR/env.sh          the environment the door needs (source it)
#   DEMO_DIR/run-read.sh     READ as caller 1 (the SysOp) in a local session
# and posts the demo news items with POST, then packs the files.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR DEMO_DIR" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
demo="$2"

for tool in "$build/tools/korvel-fixture" "$build/korvel"; do
  if [ ! -x "$tool" ]; then
    echo "$0: $tool is missing; build the targets korvel and korvel-fixture first" >&2
    exit 1
  fi
done

# Only ever remove a directory this script made.
if [ -e "$demo" ]; then
  if [ ! -f "$demo/.korvel-demo" ]; then
    echo "$0: $demo exists and is not a demo directory; not touching it" >&2
    exit 1
  fi
  rm -rf "$demo"
fi
mkdir -p "$demo"
demo="$(cd "$demo" && pwd)"
touch "$demo/.korvel-demo"

"$build/tools/korvel-fixture" "$here/demo.txt" "$demo/bbs" > "$demo/env.sh"
# News are new to a caller when posted on or after his last call; the demo's
# callers last called in late 1993, so the door's clock is set to that time.
cat >> "$demo/env.sh" <<ENV
export KORVEL_NOW="\${KORVEL_NOW:-1993-11-06 20:15:00}"
ENV

door="$demo/bbs/DOORS/NEWS"
mkdir -p "$door/POSTS"
cp "$build/korvel" "$door/"
for extra in convfmt2 convfmt3; do
  if [ -x "$build/$extra" ]; then cp "$build/$extra" "$door/"; fi
done
cp "$here"/news/*.txt "$door/POSTS/"

cat > "$demo/run-read.sh" <<'RUN'
#!/usr/bin/env bash
# Shows the demo news as a caller would see them, in a local session
# (speed 0). Caller record: $1 (default 1, the SysOp; 2 ANSI, 3 AVATAR, 4 TTY).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/env.sh"
export KORVEL_NOW="1993-11-06 21:00:00"
user="${1:-1}"
if [ $# -gt 0 ]; then shift; fi
cd "$here/bbs/DOORS/NEWS"
exec ./korvel READ "$user" 0 0 "$@"
RUN
chmod +x "$demo/run-read.sh"

# The posts use DOS paths, as a SysOp's batch file would.
(
  . "$demo/env.sh"
  cd "$door"
  ./korvel POST 'C:\DOORS\NEWS\POSTS\WELCOME.TXT' '/T"Welcome to Harbor Lights"' /E /A
  ./korvel POST 'C:\DOORS\NEWS\POSTS\JUSTIFY.TXT' '/T"The New File Areas"' /D:30 /P:3
  ./korvel POST 'C:\DOORS\NEWS\POSTS\RULES.TXT' '/T"House Rules"' '/F"Maren' 'Holloway"' /S:s20 /E
  ./korvel PACK
)
echo "Demo BBS ready in $demo"
