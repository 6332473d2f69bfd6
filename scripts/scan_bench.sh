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
out=$(mktemp)
trap 'rm -f "$out"' EXIT
KERNEL_BOARDS=scanbench KERNEL_GUEST_SECONDS=${SCAN_BENCH_SECONDS:-1400} \
  "$root/scripts/test_kernel.sh" "$build" >"$out" 2>&1
status=$?
grep -v '^  row: ' "$out" >&2
rows=$(sed -n 's/^  row: //p' "$out")
[ -n "$rows" ] || { echo "scan bench: the guest gave no rows" >&2; exit 1; }
echo "$rows"
exit $status
