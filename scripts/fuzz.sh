#!/usr/bin/env bash
# Runs every fuzz target of BUILD/fuzz for SECONDS each on a copy of its seed corpus, as many at
# once as there are processors, and prints each target's executions. A target that has not made
# FUZZ_MIN_RUNS executions (default 1,000,000) in its time goes on, on the corpus it has grown,
# until it has or until twice its time more has passed. A crash stops the run with the target's
# report (and its input). Each run of a target has its time and then FUZZ_MARGIN seconds
# (default 300) before it is ended as hung, so every wait here ends.
set -euo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
min_runs=${FUZZ_MIN_RUNS:-1000000}
jobs=${FUZZ_JOBS:-$(nproc)}
margin=${FUZZ_MARGIN:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/artifacts"

stat_of() { sed -n "s/^stat::$2: *//p" "$1" | tail -n 1; }

# One target: its timed run, then the top-up if it fell short. Leaves "executions seconds" in
# $build/NAME.result, or the failing log's tail in $build/NAME.failed.
run_target() {
  local target=$1 name seeds work log execs total=0 elapsed=0 start rc
  name=$(basename "$target")
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  work="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$work"
  : >"$log"
  start=$SECONDS
  local -a phase=(-max_total_time="$seconds")
  local limit=$seconds
  for round in timed top-up; do
    rc=0
    timeout -k 10 $((limit + margin)) "$target" "${phase[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$work" "$seeds" >>"$log" 2>&1 || rc=$?
    if ((rc != 0)); then
      # timeout's codes: SIGTERM at the deadline (124), or SIGKILL 10 s after it (137).
      if ((rc == 124 || rc == 137)); then
        echo "fuzz: $name still running $((limit + margin)) s into a run of $limit s; ended" >>"$log"
      fi
      tail -n 40 "$log" >"$build/$name.failed"
      return 1
    fi
    execs=$(stat_of "$log" number_of_executed_units)
    total=$((total + ${execs:-0}))
    if ((total >= min_runs)) || [[ $round == top-up ]]; then break; fi
    phase=(-runs=$((min_runs - total)) -max_total_time=$((2 * seconds)))
    limit=$((2 * seconds))
  done
  elapsed=$((SECONDS - start))
  echo "$total $elapsed" >"$build/$name.result"
}

targets=("$build"/fuzz/*_fuzz)
rm -f "$build"/*.result "$build"/*.failed
pids=()
for target in "${targets[@]}"; do
  # Every run of a target is under timeout, so these waits end.
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "$target" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

printf '%-20s %12s %8s %10s\n' target executions seconds "exec/s"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  if [[ -f "$build/$name.failed" ]]; then
    cat "$build/$name.failed"
    echo "fuzz target $name failed; see $build/$name.log" >&2
    continue
  fi
  read -r total elapsed <"$build/$name.result"
  note=""
  ((total >= min_runs)) || note="  (short of $min_runs)"
  printf '%-20s %12s %8s %10s%s\n' "$name" "$total" "$elapsed" "$((total / (elapsed > 0 ? elapsed : 1)))" "$note"
done
exit "$failed"
