#!/usr/bin/env bash
# make sound-soak: the sound loop for an hour on snd-aloop, beside alsaloop -t 20000 looping
# another substream pair of the same card, in one QEMU guest (scripts/test_kernel.sh's board
# soundsoak); the delay of each heard every SOUND_SOAK_EVERY seconds (default 30), then a table.
# Usage: scripts/sound_soak.sh BUILD_DIR [SECONDS]  (SECONDS: default 3600)
# The delay over time is kept in BUILD_DIR/kernel-guest/soundsoak.log ("  soak: " lines).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
seconds=${2:-3600}
every=${SOUND_SOAK_EVERY:-30}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
KERNEL_BOARDS=soundsoak KERNEL_GUEST_SECONDS=$((seconds + 600)) \
  KERNEL_GUEST_ARGS="vidora.soak=$seconds vidora.every=$every" \
  "$root/scripts/test_kernel.sh" "$build" >"$out" 2>&1
status=$?
grep -v '^  row: ' "$out" >&2
rows=$(sed -n 's/^  row: //p' "$out")
[ -n "$rows" ] || { echo "sound soak: the guest gave no rows" >&2; exit 1; }
awk -F' [|] ' '{ printf "%-75s | %-22s | %-26s | %s\n", $1, $2, $3, $4 }' <<<"$rows"
exit $status
