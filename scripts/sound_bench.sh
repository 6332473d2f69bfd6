#!/usr/bin/env bash
# The sound bench: vidora-host's sound loop beside alsaloop (-t 20000, the host's 10 ms periods;
# -t 30000; its defaults) on substream pairs of one snd-aloop card, all at once, each fed and
# heard by a probe, in one QEMU guest (scripts/test_kernel.sh's board soundbench): the CPU of
# each loop and the delay through it, SOUND_BENCH_ROUNDS rounds (3) of SOUND_BENCH_SECONDS (15).
# Prints the guest's rows for scripts/bench.sh.
# Usage: scripts/sound_bench.sh BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
rounds=${SOUND_BENCH_ROUNDS:-3}
seconds=${SOUND_BENCH_SECONDS:-15}
exec "$root/scripts/guest_rows.sh" "$build" soundbench $((rounds * (seconds + 30) + 300)) \
  "sound bench" "vidora.rounds=$rounds vidora.seconds=$seconds"
