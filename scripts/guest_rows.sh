#!/usr/bin/env bash
# One board of scripts/test_kernel.sh's guests, for a bench: the rows its cases print
# ("  row: FIGURE | VALUE | TARGET | met") on standard output, the guest's other words on standard
# error; the guest's status, or 1 when it gave no rows.
# Usage: scripts/guest_rows.sh BUILD_DIR BOARD SECONDS NAME [GUEST_ARGS]
#   SECONDS bounds the guest; NAME is the bench's, for its one message; GUEST_ARGS are more words
#   for the guest's kernel command line (the board's settings).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 board=$2 seconds=$3 name=$4 args=${5:-}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
KERNEL_BOARDS=$board KERNEL_GUEST_SECONDS=$seconds KERNEL_GUEST_ARGS=$args \
  "$root/scripts/test_kernel.sh" "$build" >"$out" 2>&1
status=$?
grep -v '^  row: ' "$out" >&2
rows=$(sed -n 's/^  row: //p' "$out")
[ -n "$rows" ] || { echo "$name: the guest gave no rows" >&2; exit 1; }
echo "$rows"
exit $status
