#!/usr/bin/env bash
# The scan bench: fmremote scan of 64-108 MHz at 50 kHz beside fmscan (fmtools) and radio -i
# (xawtv's radio), the references at their defaults, on the same vivid radio in one QEMU guest
# (scripts/test_kernel.sh's, board scanbench). Prints the guest's rows for scripts/bench.sh.
# Usage: scripts/scan_bench.sh BUILD_DIR (SCAN_BENCH_SECONDS, 1400, bounds the guest: under TCG
# fmscan alone takes some 700 s; make bench gives this bench 1500 s, BUILD_DIR/bench/scan_bench.seconds)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
for peer in fmscan radio; do
  command -v "$peer" >/dev/null ||
    { echo "scan bench: $peer is missing (make deps installs fmtools and radio)" >&2; exit 1; }
done
exec "$root/scripts/guest_rows.sh" "$build" scanbench "${SCAN_BENCH_SECONDS:-1400}" "scan bench"
