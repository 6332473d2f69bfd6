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
rows=$("$root/scripts/guest_rows.sh" "$build" soundsoak $((seconds + 600)) "sound soak" \
  "vidora.soak=$seconds vidora.every=$every")
status=$?
[ -n "$rows" ] || exit "$status"
awk -F' [|] ' '{ printf "%-75s | %-22s | %-26s | %s\n", $1, $2, $3, $4 }' <<<"$rows"
exit $status
