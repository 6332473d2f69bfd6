#!/usr/bin/env bash
# make test-whole: every test binary in BUILD_DIR/tests run whole, all its tests in one process,
# twice over (--gtest_repeat=2). CTest runs each test in a process of its own, which hides a
# fixture that leaves something behind for the next test; this finds it.
#
# Usage: scripts/run_whole.sh BUILD_DIR [JOBS]
# The soak runs WHOLE_SOAK_SECONDS per run (default 20: long enough for its figures, short
# enough for a small CI machine). Each binary runs in a fresh working directory, with at most
# WHOLE_TIMEOUT seconds (default 600) before it counts as hung and is ended (SIGTERM, then SIGKILL
# 10 s later).
set -euo pipefail

build=${1:-build}
jobs=${2:-$(nproc)}
dir=$build/tests

binaries=()
for program in "$dir"/*; do
  [ -f "$program" ] && [ -x "$program" ] && binaries+=("$(cd "$(dirname "$program")" && pwd)/$(basename "$program")")
done
if ((${#binaries[@]} == 0)); then
  echo "test-whole: no test binaries in $dir; build first (make)" >&2
  exit 1
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export VIDORA_SOAK_SECONDS=${WHOLE_SOAK_SECONDS:-20}
export WHOLE_TIMEOUT=${WHOLE_TIMEOUT:-600}

run_one() {
  local program=$1 logs=$2 name cwd start rc
  name=$(basename "$program")
  cwd=$(mktemp -d)
  start=$(date +%s)
  rc=0
  (cd "$cwd" && timeout -k 10 "$WHOLE_TIMEOUT" "$program" --gtest_repeat=2 >"$logs/$name.log" 2>&1) || rc=$?
  # timeout's codes: SIGTERM at the deadline (124), or SIGKILL 10 s after it (137).
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "timeout: $name still running after ${WHOLE_TIMEOUT} s; ended" >>"$logs/$name.log"
  fi
  rm -rf "$cwd"
  echo "$rc" >"$logs/$name.rc"
  printf 'test-whole: %-28s %s (%ds)\n' "$name" "$([ "$rc" = 0 ] && echo passed || echo "FAILED, code $rc")" \
    "$(($(date +%s) - start))"
}
export -f run_one

printf '%s\n' "${binaries[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs"

failed=0
for program in "${binaries[@]}"; do
  name=$(basename "$program")
  if [ "$(cat "$logs/$name.rc")" != 0 ]; then
    failed=$((failed + 1))
    echo "=== $name, run whole, failed:" >&2
    grep -E '^\[  FAILED  \]|Failure$|^Expected|^  Actual|Which is|^timeout' "$logs/$name.log" | head -40 >&2 || true
    tail -5 "$logs/$name.log" >&2
  fi
done
if ((failed > 0)); then
  echo "test-whole: $failed of ${#binaries[@]} binaries failed when run whole" >&2
  exit 1
fi
echo "test-whole: all ${#binaries[@]} binaries pass run whole, twice over"
