#!/usr/bin/env bash
# make bench: runs every benchmark program in BUILD_DIR/bench, in name order, and prints the
# figures they report as one table.
#
# Usage: scripts/bench.sh BUILD_DIR
# A program's flags can be given in <NAME>_ARGS, its name in upper case with '-' as '_', e.g.
#   LINK_BENCH_ARGS="--packets 100 --idle-seconds 30" make bench
# Each program prints rows "figure | value | target" on standard output, with a fourth column
# "met" or "NOT met" where the target is checked in the run (see bench/CMakeLists.txt). The table
# prints each row; the run fails if a program fails, or runs past its time limit, when it is
# ended: BENCH_TIMEOUT seconds (default 900), or for a program that needs longer the figure in
# the file NAME.seconds beside it (the scan bench's guest, whose peer fmscan alone takes some
# 700 s under emulation).
set -euo pipefail

build=${1:-build}
dir=$build/bench

benches=()
for program in "$dir"/*; do
  [ -f "$program" ] && [ -x "$program" ] && benches+=("$program")
done
if ((${#benches[@]} == 0)); then
  echo "bench: no benchmark programs in $dir; build first (make)" >&2
  exit 1
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
status=0
for program in "${benches[@]}"; do
  name=$(basename "$program")
  args_var=$(printf '%s_ARGS' "$name" | tr 'a-z-' 'A-Z_')
  read -r -a args <<<"${!args_var:-}"
  echo "bench: running $name ${args[*]:-}" >&2
  rc=0 limit=${BENCH_TIMEOUT:-900}
  [ -f "$program.seconds" ] && limit=$(cat "$program.seconds")
  timeout -k 10 "$limit" "$program" "${args[@]}" >>"$rows" || rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "bench: $name still running after $limit s; ended" >&2
    status=1
  elif [ "$rc" != 0 ]; then
    echo "bench: $name failed" >&2
    status=1
  fi
done

awk -F' [|] ' '
  { for (i = 1; i <= 4; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    split("figure value target met?", head, " ")
    for (i = 1; i <= 4; i++) if (length(head[i]) > width[i]) width[i] = length(head[i])
    line = sprintf("%s-+-%s-+-%s-+-%s", dashes(width[1]), dashes(width[2]), dashes(width[3]),
                   dashes(width[4]))
    printf "%-*s | %-*s | %-*s | %s\n%s\n", width[1], head[1], width[2], head[2], width[3], head[3],
           head[4], line
    for (r = 1; r <= NR; r++)
      printf "%-*s | %-*s | %-*s | %s\n", width[1], cell[r, 1], width[2], cell[r, 2], width[3],
             cell[r, 3], cell[r, 4]
  }
  function dashes(n,   s) { s = ""; while (n-- > 0) s = s "-"; return s }
' "$rows"
exit "$status"
