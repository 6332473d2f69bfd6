#!/usr/bin/env bash
# make soak: the link's soak test for a long time, both runs side by side, and their figures.
#
# Usage: scripts/soak.sh [BUILD_DIR] [SECONDS]
# SECONDS (default $SOAK_SECONDS, else 1800) is each run's length; VIDORA_SOAK_SEED, when set,
# repeats a run's randomness. Each run's whole output stays in BUILD_DIR/soak/.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
seconds=${2:-${SOAK_SECONDS:-1800}}
test=$build/tests/soak_test
. "$(dirname "$0")/end_process.sh"
out=$build/soak
pids=()

[ -x "$test" ] || { echo "soak: $test is missing: build first (make)" >&2; exit 1; }
case "$seconds" in ''|*[!0-9]*) echo "soak: SECONDS must be a whole number" >&2; exit 2 ;; esac
trap 'for p in "${pids[@]}"; do end_process "$p" soak_test; done' EXIT

rm -rf "$out"
mkdir -p "$out"
echo "soak: two runs of $seconds s each; output in $out"
for run in ModuleServesThePipeThroughout ModuleJoinsThePeersPipeAndTakesItOver; do
  VIDORA_SOAK_SECONDS=$seconds "$test" --gtest_filter="Soak.$run" >"$out/$run.log" 2>&1 &
  pids+=($!)
done

# Each run has its length and then five minutes; one past that is ended and fails.
status=0
for p in "${pids[@]}"; do wait_within "$p" $((seconds + 300)) soak_test "its run of $seconds s" || status=1; done
pids=()

# The two tables as one: the header once, then each run's row and its note.
first=1
for run in ModuleServesThePipeThroughout ModuleJoinsThePeersPipeAndTakesItOver; do
  log=$out/$run.log
  if [ "$first" = 1 ]; then grep -m1 '^soak run' "$log" || true; first=0; fi
  grep -A2 '^soak run' "$log" | sed -n '2p' || true
done
for run in ModuleServesThePipeThroughout ModuleJoinsThePeersPipeAndTakesItOver; do
  echo "$run: $(grep -m1 '^(seed' "$out/$run.log" || true)"
done
grep -m1 '^columns:' "$out/ModuleServesThePipeThroughout.log" || true
if [ "$status" -ne 0 ]; then
  for run in ModuleServesThePipeThroughout ModuleJoinsThePeersPipeAndTakesItOver; do
    grep -q '^\[  PASSED  \]' "$out/$run.log" || { echo "--- $run failed:"; tail -n 30 "$out/$run.log"; }
  done
  echo "soak: FAILED" >&2
  exit 1
fi
echo "soak: both runs passed"
