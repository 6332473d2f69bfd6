#!/usr/bin/env bash
# make demo-snap: snapview in vidora-host's TV window under a private X server.
#
# Usage: scripts/snapdemo.sh BUILD_DIR [PNG]
# Starts Xvfb on a free display (1920x1200, depth 24), runs vidora-host --window with snapview,
# presses a key once the test card is up, and saves a screenshot of the whole screen to PNG
# (default BUILD_DIR/snapview.png; give docs/snapview.png to renew the picture of docs/snapview.md): the TV window at the top right and its copy, painted by the module
# with its lower-left corner at the desktop point (300, 300), PM's coordinates (from the bottom
# left of the screen). Stops the host and the server by their pids.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
png=${2:-$build/snapview.png}
host=$build/bin/vidora-host
snapview=$build/lib/snapview.so
work=$(mktemp -d)
xvfb_pid=
number=
host_pid=

die() { echo "snapdemo: $*" >&2; exit 1; }
. "$root/scripts/end_process.sh"
cleanup() {
  exec 3>&- 2>/dev/null || true
  end_process "$host_pid" vidora-host || true
  end_process "$xvfb_pid" Xvfb "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number" || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb xwd convert; do
  command -v "$tool" >/dev/null || die "$tool is missing; run make deps"
done
[ -x "$host" ] && [ -f "$snapview" ] || die "build first: $host and $snapview"

# The server writes its display number to the descriptor once it accepts clients; -noreset keeps
# it from resetting, and dropping new clients, whenever its last client leaves.
exec 4>"$work/display"
Xvfb -displayfd 4 -screen 0 1920x1200x24 -nolisten tcp -noreset 2>"$work/xvfb.err" &
xvfb_pid=$!
exec 4>&-
for ((i = 0; i < 100; i++)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || die "Xvfb did not start: $(cat "$work/xvfb.err")"
number=$(head -n1 "$work/display")
export DISPLAY=:$number
echo "snapdemo: X server on $DISPLAY"

# Keys reach the host through a pipe kept open on descriptor 3; the window forwards its own too.
mkfifo "$work/keys"
(cd "$work" && exec "$host" --window --geometry 720x576+1160+40 --plugin "$snapview" \
  <"$work/keys" >"$work/host.out" 2>"$work/host.err") &
host_pid=$!
exec 3>"$work/keys"
for ((i = 0; i < 100; i++)); do
  grep -q "loaded" "$work/host.err" 2>/dev/null && break
  sleep 0.1
done
cat "$work/host.err"
sleep 1  # the test card is drawn

echo "snapdemo: pressing a key"
printf 's' >&3
sleep 1

mkdir -p "$(dirname "$png")"
xwd -root -silent | convert xwd:- "$png"
echo "snapdemo: screenshot in $png"

exec 3>&-  # the end of the keys ends the host, which calls PLDONE
wait_within "$host_pid" 30 vidora-host "its exit at the end of its keys" || die "vidora-host ended with status $?"
host_pid=
