#!/usr/bin/env bash
# make memcheck: vidora-host with both modules under valgrind, through a short scripted session.
#
# Usage: scripts/memcheck.sh [BUILD_DIR]
# Starts a private Xvfb, runs vidora-host --window with fmbridge and snapview under memcheck,
# presses F, f and other keys, tunes it once with `fmremote tune` and asks `fmremote status`,
# then ends the host with SIGTERM. Fails when valgrind reports an error or a definite or
# indirect leak (tests/valgrind.supp holds the system libraries' own), or when the session did
# not do its work. Valgrind's report stays in BUILD_DIR/memcheck/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
host=$build/bin/vidora-host
remote=$build/bin/fmremote
out=$build/memcheck
xvfb_pid=
number=
host_pid=
keys_fd=

die() { echo "memcheck: $*" >&2; exit 1; }

for f in "$host" "$remote" "$build/lib/fmbridge.so" "$build/lib/snapview.so"; do
  [ -e "$f" ] || die "$f is missing: build first (make)"
done
command -v valgrind >/dev/null || die "valgrind is missing (make deps)"
command -v Xvfb >/dev/null || die "Xvfb is missing (make deps)"

work=$(mktemp -d /tmp/vidora-memcheck-XXXXXX)
# fmremote keeps its stations and its last tuning under these: in the session's own folder.
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
cleanup() {
  [ -n "$keys_fd" ] && exec 3>&- || true
  end_process "$host_pid" vidora-host || true
  end_process "$xvfb_pid" Xvfb "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number" || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/scripts/wait_for_line.sh"
. "$root/scripts/end_process.sh"

rm -rf "$out"
mkdir -p "$out"
cd "$work"

# A private X server: -displayfd picks a free display and tells it once it takes clients;
# -noreset keeps it from resetting, and dropping new clients, whenever its last client leaves.
mkfifo display
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset 4>display >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 number <display || die "Xvfb did not start"
export DISPLAY=:$number
export VIDORA_PIPE_DIR=$work/pipes
printf '101.7\n' >freq

# Keys come through a FIFO that stays open, so the host runs until the signal, not to an EOF.
mkfifo keys
valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --keep-debuginfo=yes --num-callers=30 \
  --suppressions="$root/tests/valgrind.supp" --gen-suppressions=all \
  --log-file="$out/valgrind.log" \
  "$host" --window --plugin "$build/lib/fmbridge.so" --plugin "$build/lib/snapview.so" \
  <keys >"$out/host.out" 2>"$out/host.err" &
host_pid=$!
exec 3>keys
keys_fd=3

wait_for_line 'PIPE\|Lumitune\|DosCreateNPipe' 60 pipe.log || die "the link did not start"
printf 'F' >&3
wait_for_line '^tuner .* 101\.70 MHz' 60 "$out/host.out" || die "F did not tune"
printf 'fx\001\377 ' >&3
"$remote" --timeout 60 tune 88.1 >"$out/remote-tune.out" 2>&1 || die "fmremote tune failed: $(cat "$out/remote-tune.out")"
wait_for_line '^tuner .* 88\.10 MHz' 60 "$out/host.out" || die "fmremote's tuning did not arrive"
"$remote" --timeout 60 tune 95 --muted >>"$out/remote-tune.out" 2>&1 || die "fmremote tune --muted failed: $(cat "$out/remote-tune.out")"
"$remote" --timeout 60 status >"$out/remote-status.out" 2>&1 || die "fmremote status failed: $(cat "$out/remote-status.out")"
printf 'F' >&3
sleep 2

kill -TERM "$host_pid"
status=0
# valgrind's leak check runs after the host's end: minutes on a slow machine.
wait_within "$host_pid" 300 "vidora-host under valgrind" "its exit after SIGTERM" || status=$?
host_pid=
exec 3>&-
keys_fd=

tunings=$(grep -c '^tuner ' "$out/host.out" || true)
echo "memcheck: vidora-host exited $status after $tunings tunings; valgrind's report: $out/valgrind.log"
if [ "$status" -ne 0 ]; then
  cat "$out/valgrind.log" >&2
  die "valgrind found errors or leaks (exit $status)"
fi
[ "$tunings" -ge 4 ] || die "expected at least 4 tunings, saw $tunings"
echo "memcheck: no errors, no definite or indirect leaks"
