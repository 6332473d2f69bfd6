#!/usr/bin/env bash
# make test-demo-root: make demo from a copy of the sources in a minimal Debian of its own, with
# nothing installed but what the demo's list names: the list is enough, and the demo builds no
# test suite (GoogleTest is not there, and none is built).
#
# Usage: scripts/test_demo_root.sh BUILD_DIR
# The root is scripts/debian_root.sh's, unpacked afresh at each run (chroot, as root). The
# sources are the git tree's files (tracked and new, not ignored), copied to /src.
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "test-demo-root: chroot needs root (CI runs as root)" >&2; exit 1; }

step() { printf '\n== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }
die() { echo "test-demo-root: $*" >&2; exit 1; }

. "$root_dir/scripts/debian_root.sh"
debian_root "$build" demo

step "the sources, copied to /src"
mkdir -p "$work/src"
(cd "$root_dir" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 -I{} sh -c '[ -e "{}" ] && printf "%s\0" "{}"' | tar --null -T - -cf -) |
  tar -C "$work/src" -xf -

step "make demo, with only make installed by hand and the rest by make demo itself"
in_root apt-get -y -q install --no-install-recommends make >/dev/null
in_root make -C /src demo >"$cache/demo.out" 2>&1 || { cat "$cache/demo.out"; die "make demo failed"; }
cat "$cache/demo.out"
grep -q 'vidora-host exited 0' "$cache/demo.out" || die "the demo did not end well"
# What make demo installed is the demo's list and what it depends on: no GoogleTest, no QEMU.
for unwanted in libgtest-dev qemu-system-x86 valgrind clang; do
  in_root dpkg-query -W -f='${Status}' "$unwanted" 2>/dev/null | grep -q 'install ok installed' &&
    die "make demo installed $unwanted"
done
# Only the demo's programs were built: no test binary, no benchmark.
built=$(cd "$work/src/build" && find . -path ./CMakeFiles -prune -o -type f -perm -u+x \
  \( -path './bin/*' -o -path './lib/*' -o -path './bench/*' -o -path './bench-tools/*' \
  -o -path './tests/*' \) -print | sort | tr '\n' ' ')
echo "built: $built"
[ "$built" = "./bin/fmremote ./bin/fmremote-lirc ./bin/fmremote-mpris ./bin/vidora-host \
./lib/fmbridge.so ./lib/vidora-host/sound-loop.so ./lib/vidora-host/tv-window.so " ] || die "make demo built more than its programs"
step "done"
