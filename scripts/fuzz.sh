#!/usr/bin/env bash
# Runs every fuzz target of BUILD/fuzz for SECONDS each, on a copy of its seed corpus, and prints
# the executions per target. A crash stops the run with the target's report (and its input).
set -euo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
printf '%-20s %12s %10s\n' target executions "exec/s"
for target in "$build"/fuzz/*_fuzz; do
  name=$(basename "$target")
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  work="$build/corpus/$name"
  mkdir -p "$work" "$build/artifacts"
  log="$build/$name.log"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$name-" "$work" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz target $name failed; see $log" >&2
    exit 1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  printf '%-20s %12s %10s\n' "$name" "${execs:-?}" "${rate:-?}"
done
