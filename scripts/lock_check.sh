#!/usr/bin/env bash
# make lock-check: every lock the production code takes is one the thread-safety analysis would
# miss. Each MutexLock or FairMutexLock line outside tests/, bench/ and fuzz/ is deleted in turn,
# in a private copy of the sources, and the translation units that see it are compiled again
# (syntax only, with the thread-safety build's own commands); the check passes when every
# deletion draws a -Wthread-safety error. A lock whose variable the code goes on to use
# (Unlock(), Native()) cannot simply go: it is let go at once instead, which leaves what it
# guarded as unguarded as a deletion would.
#
# Usage: scripts/lock_check.sh BUILD_DIR [JOBS]   (BUILD_DIR: the built thread-safety build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build-tsa}" && pwd)
jobs=${2:-$(nproc)}
sources=(include base platform link fmbridge snapview host remote)

# Locks that guard no data, so no analysis can ask for them: each with the reason it is kept.
#   DosClose waits out a call in progress on another thread before the end goes.
exempt=(
  'platform/os2/dospipe.cc:{ base::MutexLock hold(end->Lock()); }'
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Which production objects read which of our files, from the build's own dependency records.
ninja -C "$build" -t deps |
  awk -v root="$root/" '
    /^[^ ].*: #deps/ { obj = $1; sub(/:$/, "", obj); next }
    obj !~ /^(tests|bench|fuzz)\// && index($1, root) == 1 { print obj, substr($1, length(root) + 1) }
  ' >"$work/deps"

cd "$root"
grep -rnE '\b(MutexLock|FairMutexLock) +[A-Za-z_]+\(' "${sources[@]}" --include='*.h' --include='*.cc' |
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    text=${rest#*:}
    stripped=$(sed 's/^ *//' <<<"$text")
    skip=0
    for entry in "${exempt[@]}"; do
      [[ "$file:$stripped" == "$entry" ]] && skip=1
    done
    ((skip)) || printf '%s\n' "$file:${rest%%:*}"
  done >"$work/locks"

if [ ! -s "$work/locks" ] || [ ! -s "$work/deps" ]; then
  echo "lock-check: no locks or no dependency records; build $build first (make thread-safety)" >&2
  exit 1
fi

# One lock: copy, mutate, compile each object that reads the file until one draws the analysis.
check_one() {
  local file=${1%%:*} line=${1##*:} build=$2 root=$3 work=$4
  local copy
  copy=$(mktemp -d "$work/copy.XXXXXX")
  (cd "$root" && cp -r include base platform link fmbridge snapview host remote "$copy/")
  local var
  var=$(sed -n "${line}p" "$root/$file" | sed -E 's/.*(MutexLock|FairMutexLock) +([A-Za-z_]+)\(.*/\2/')
  local output=$copy/output
  compile() {
    local obj
    : >"$output"
    for obj in $(awk -v f="$file" '$2 == f { print $1 }' "$work/deps"); do
      local cmd
      cmd=$(ninja -C "$build" -t commands "$obj" | tail -1)
      cmd=$(sed -E -e "s# -MD -MT [^ ]+ -MF [^ ]+##" -e "s# -o [^ ]+# -fsyntax-only#" \
        -e "s#$root/(include|base|platform|link|fmbridge|snapview|host|remote)(/| |$)#$copy/\\1\\2#g" <<<"$cmd")
      (cd "$build" && eval "$cmd") >>"$output" 2>&1 || true
      grep -q 'Wthread-safety' "$output" && return 0
    done
    return 1
  }
  sed -i "${line}d" "$copy/$file"
  if ! compile && grep -q "undeclared identifier '$var'" "$output"; then
    cp "$root/$file" "$copy/$file"
    sed -i "${line}a\\    $var.Unlock();" "$copy/$file"
    compile || true
  fi
  if grep -q 'Wthread-safety' "$output"; then
    echo "caught  $file:$line"
  else
    echo "MISSED  $file:$line: $(sed -n "${line}p" "$root/$file" | sed 's/^ *//')"
    sed 's/^/        /' "$output" | head -5
  fi
  rm -rf "$copy"
}
export -f check_one

xargs -P "$jobs" -I{} bash -c 'check_one "$@"' _ {} "$build" "$root" "$work" <"$work/locks" |
  tee "$work/report"
total=$(wc -l <"$work/locks")
missed=$(grep -c '^MISSED' "$work/report" || true)
echo "lock-check: $((total - missed)) of $total locks caught by the analysis when taken away" \
  "(${#exempt[@]} exempt)"
((missed == 0))
