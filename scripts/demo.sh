#!/usr/bin/env bash
# make demo: the FM module in vidora-host on the simulated card, tuned by its hotkey.
#
# Usage: scripts/demo.sh BUILD_DIR
# Works in a fresh BUILD_DIR/demo: writes "freq", starts the host with the module,
# presses F, shows the tuner's line and kavtun.log, and stops the host with SIGINT. Then starts
# it again and tunes it from fmremote over the pipe, shows the tuner's lines, kavtun.log and
# pipe.log, and stops the host with SIGTERM.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
host=$build/bin/vidora-host
fmbridge=$build/lib/fmbridge.so
demo=$build/demo # an output of the build like any other, never in the sources
host_pid=

step() { printf '\n== %s\n' "$*"; }
die() { echo "demo: $*" >&2; exit 1; }

. "$root/scripts/wait_for_line.sh"
. "$root/scripts/end_process.sh"

start_host() {
  "$host" --plugin "$fmbridge" "$@" >host.out 2>host.err &
  host_pid=$!
}

stop_host() {
  [ -n "$host_pid" ] || return 0
  kill -INT "$host_pid" 2>/dev/null || true
  local status=0
  wait_within "$host_pid" 30 vidora-host "its exit after SIGINT" || status=$?
  host_pid=
  return "$status"
}

# Whatever happens, the host does not outlive the demo.
trap 'end_process "$host_pid" vidora-host' EXIT

[ -x "$host" ] || die "$host is missing: build first (make)"
[ -f "$fmbridge" ] || die "$fmbridge is missing: build first (make)"

rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"
printf '101.7\n' >freq
export VIDORA_PIPE_DIR=$demo/pipes # the demo's own pipe, apart from any session running here
# fmremote's stations and its last tuning, in the demo's folder rather than the user's own.
export XDG_CONFIG_HOME=$demo/config XDG_STATE_HOME=$demo/state
mkdir -p "$XDG_CONFIG_HOME/fmremote"
printf '# frequency in MHz, blanks, the name\n88.2   France Inter\n101.7  Radio Nord\n' \
  >"$XDG_CONFIG_HOME/fmremote/stations"

step "demo/freq holds $(cat freq); vidora-host loads fmbridge and presses F"
start_host --keys F
wait_for_line '^tuner ' 5 host.out || die "no tuner line; host said: $(cat host.err host.out)"
grep '^tuner ' host.out

step "stopping vidora-host (SIGINT)"
stop_host && echo "vidora-host exited 0" || die "vidora-host exited $?"

step "vidora-host's output"
cat host.err host.out

step "kavtun.log"
tr -d '\r' <kavtun.log

# The remote controller: fmremote tunes the running module over \PIPE\BROOKTREE.
remote=$build/bin/fmremote
[ -x "$remote" ] || die "$remote is missing: build first (make)"

step "vidora-host with fmbridge again, receiving scripts/demo-on-air.txt; fmremote tunes it"
# A key the module ignores: the host runs until it is stopped.
start_host --keys x --on-air "$root/scripts/demo-on-air.txt"
"$remote" status || die "the module did not come on-line; host said: $(cat host.err host.out)"
for args in "tune 101.7" "tune 99.5 --muted" "stations" "tune radio" "next" "up" "mute" "status"; do
  echo "\$ fmremote $args"
  # shellcheck disable=SC2086 # the words of $args are separate arguments
  "$remote" $args || die "fmremote $args failed"
done
wait_for_line '88.25 MHz muted' 5 host.out || die "no tuner line; host said: $(cat host.err host.out)"
grep '^tuner ' host.out

step "the tuner's state as the host publishes it (pipes/BROOKTREE.tuner.$host_pid)"
"$remote" tune 101.7 >/dev/null || die "fmremote tune 101.7 failed"
record=$VIDORA_PIPE_DIR/BROOKTREE.tuner.$host_pid
wait_for_line '^rds-ps NORD' 5 "$record" || die "no published state in $record"
cat "$record"

step "stopping vidora-host (SIGTERM)"
kill -TERM "$host_pid"
status=0
wait_within "$host_pid" 30 vidora-host "its exit after SIGTERM" || status=$?
host_pid=
[ "$status" -eq 0 ] && echo "vidora-host exited 0" || die "vidora-host exited $status"

step "kavtun.log"
tr -d '\r' <kavtun.log

step "pipe.log (code page 866 and CRLF in the file; UTF-8 here)"
iconv -f CP866 -t UTF-8 <pipe.log | tr -d '\r'
