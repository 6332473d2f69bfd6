#!/usr/bin/env bash
# make test-kernel: vidora-host, fmbridge and fmremote against the kernel's own drivers, in a
# small Linux guest under QEMU.
#
# Usage: scripts/test_kernel.sh BUILD_DIR
# The guest boots Debian's 6.1 kernel (fetched with apt-get download, never installed) by PVH
# with a busybox initramfs; tests/kernel/cases.sh runs inside it, once per board (the devices
# QEMU gives the guest), and reports each case by name. The kernel and the root image are
# cached in BUILD_DIR/kernel-guest; only the built binaries are packed again on each run.
# Every guest has a deadline: QEMU is killed if it hangs. Exits 0 only if every case passed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
cache=$build/kernel-guest
# One guest's deadline, boot to result: only a hung guest meets it. The scan's guest takes some
# 190 s of a core under TCG.
guest_seconds=${KERNEL_GUEST_SECONDS:-600}
# The boards to boot; scanbench (fmremote scan beside fmscan and radio -i on vivid) is the scan
# bench's own (scripts/scan_bench.sh), soundbench the sound loop's beside alsaloop
# (scripts/sound_bench.sh), soundsoak its hour (scripts/sound_soak.sh): none of them a test. The
# longest first, so that a machine with few cores ends sooner. KERNEL_GUEST_ARGS: more words for
# the guest's kernel command line (a bench's figures).
read -r -a run_boards <<<"${KERNEL_BOARDS:-radioscan sound main ddc67 noddc}"
started=$SECONDS

die() { echo "test-kernel: $*" >&2; exit 1; }
say() { echo "test-kernel: $*"; }

for tool in qemu-system-x86_64 busybox v4l2-ctl i2cget aplay arecord alsaloop dpkg-deb xz timeout \
  strings dbus-daemon dbus-send; do
  command -v "$tool" >/dev/null || die "$tool is missing: run make deps"
done
for bin in bin/vidora-host lib/vidora-host/sound-loop.so lib/fmbridge.so bin/fmremote \
  bin/fmremote-mpris test-tools/sound-probe test-tools/scan-floor; do
  [ -e "$build/$bin" ] || die "$build/$bin is missing: build first (make)"
done
mkdir -p "$cache"

# --- The kernel: the 6.1 image the archive's metapackage names, unpacked once.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-6\.1\.[0-9.-]+-amd64$/ { print $2; exit }'
}

fetch_kernel() {
  local pkg
  pkg=$(kernel_package)
  [ -n "$pkg" ] || { apt-get update -q >/dev/null && pkg=$(kernel_package); }
  [ -n "$pkg" ] || die "no linux-image-6.1.*-amd64 package in the archive"
  say "fetching $pkg"
  rm -rf "$cache/download" "$cache/kernel"
  mkdir -p "$cache/download"
  (cd "$cache/download" && apt-get download -q "$pkg" >/dev/null 2>&1) ||
    die "apt-get download $pkg failed"
  dpkg-deb -x "$cache"/download/*.deb "$cache/kernel"
  rm -rf "$cache/download"
  # PVH boots the ELF vmlinux: the bzImage's payload is one xz stream.
  local vmlinuz offset
  vmlinuz=$(echo "$cache"/kernel/boot/vmlinuz-*)
  offset=$(LC_ALL=C grep -abo $'\xfd7zXZ' "$vmlinuz" | head -1 | cut -d: -f1)
  [ -n "$offset" ] || die "no xz payload in $vmlinuz"
  tail -c +$((offset + 1)) "$vmlinuz" | xz -dc -q 2>/dev/null >"$cache/vmlinux.new" || true
  [ "$(head -c 4 "$cache/vmlinux.new" | od -An -c | tr -d ' ')" = '177ELF' ] ||
    die "the payload of $vmlinuz is not an ELF kernel"
  mv "$cache/vmlinux.new" "$cache/vmlinux"
  rm -f "$cache/root.cpio"
}
[ -s "$cache/vmlinux" ] || fetch_kernel
release=$(basename "$(echo "$cache"/kernel/lib/modules/*)")

# --- Files of the image: a file at its own path, with every library it loads.
copy_in() {  # DEST FILE...
  local dest=$1 file
  shift
  for file in "$@"; do
    mkdir -p "$dest$(dirname "$file")"
    cp -L "$file" "$dest$file"
  done
}

libraries_of() {  # DEST BINARY...: the libraries each loads, at their own paths
  local dest=$1
  shift
  # shellcheck disable=SC2046 # one path a word
  copy_in "$dest" $(ldd "$@" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// && $2 ~ /^\(0x/ { print $1 }' | sort -u)
}

# The modules the cases load, and everything they depend on.
module_file() { find "$cache/kernel/lib/modules/$release" -name "$1.ko" | head -1; }
module_closure() {
  local name file
  local -A seen=()
  local todo=("$@")
  while ((${#todo[@]})); do
    name=${todo[0]}
    todo=("${todo[@]:1}")
    [ -z "${seen[$name]:-}" ] || continue
    seen[$name]=1
    file=$(module_file "$name")
    [ -n "$file" ] || file=$(module_file "${name//_/-}")
    [ -n "$file" ] || die "kernel module $name not found"
    echo "$file"
    # shellcheck disable=SC2207 # names without blanks
    todo+=($(strings "$file" | sed -n 's/^depends=//p' | tr ',' ' '))
  done
}

build_root() {
  say "packing the root image"
  local dir=$cache/root.d
  rm -rf "$dir"
  mkdir -p "$dir"/{bin,dev,proc,sys,tmp,etc}
  cp /bin/busybox "$dir/bin/busybox"
  cp "$root/tests/kernel/init" "$dir/init"
  chmod +x "$dir/init"
  local tools=("$(command -v v4l2-ctl)" "$(command -v rds-ctl)" "$(command -v i2cget)"
    "$(command -v i2cdetect)" /usr/bin/setpriv "$(command -v aplay)" "$(command -v arecord)"
    "$(command -v alsaloop)" "$(command -v dbus-daemon)" "$(command -v dbus-send)")
  # The scan bench's references, where they are installed (fmtools, radio).
  local peer
  for peer in fmscan radio; do
    if command -v "$peer" >/dev/null; then tools+=("$(command -v "$peer")"); fi
  done
  copy_in "$dir" "${tools[@]}"
  libraries_of "$dir" "${tools[@]}"
  # alsa-lib's configuration: what names such as hw:Loopback,1,0 and plughw: resolve through.
  mkdir -p "$dir/usr/share/alsa"
  cp -r /usr/share/alsa/alsa.conf /usr/share/alsa/cards /usr/share/alsa/pcm "$dir/usr/share/alsa/"
  local file
  while read -r file; do
    mkdir -p "$dir/lib/modules/$release/$(dirname "${file#"$cache/kernel/lib/modules/$release/"}")"
    cp "$file" "$dir/lib/modules/$release/${file#"$cache/kernel/lib/modules/$release/"}"
  done < <(module_closure vivid radeonfb i2c-dev i2c-stub snd-aloop)
  cp "$cache/kernel/lib/modules/$release"/modules.{order,builtin} "$dir/lib/modules/$release/"
  (cd "$dir" && find . | busybox cpio -o -H newc 2>/dev/null) >"$cache/root.cpio.new"
  mv "$cache/root.cpio.new" "$cache/root.cpio"
  rm -rf "$dir"
}
# Packed again when the init or this script (what goes into it) changed.
[ -s "$cache/root.cpio" ] && [ "$cache/root.cpio" -nt "$root/tests/kernel/init" ] &&
  [ "$cache/root.cpio" -nt "$0" ] || build_root

# --- What changes each run: our binaries and the cases, a second archive after the root.
pack_tests() {
  local dir=$cache/tests.d
  rm -rf "$dir"
  mkdir -p "$dir/vidora"
  # In /vidora, not at their own paths: the build folder may lie under the guest's /tmp.
  # fmremote-mpris beside fmremote, where `fmremote mpris` looks for it.
  local ours=("$build/bin/vidora-host" "$build/lib/fmbridge.so" "$build/bin/fmremote"
    "$build/bin/fmremote-mpris" "$build/test-tools/sound-probe" "$build/test-tools/scan-floor")
  cp "${ours[@]}" "$dir/vidora/"
  # The host's sound loop where /vidora/vidora-host looks for it: lib/vidora-host beside /vidora.
  mkdir -p "$dir/lib/vidora-host"
  cp "$build/lib/vidora-host/sound-loop.so" "$dir/lib/vidora-host/"
  libraries_of "$dir" "${ours[@]}" "$build/lib/vidora-host/sound-loop.so"
  cp "$root/tests/kernel/cases.sh" "$dir/vidora/cases.sh"
  (cd "$dir" && find . | busybox cpio -o -H newc 2>/dev/null) >"$cache/tests.cpio"
  cat "$cache/root.cpio" "$cache/tests.cpio" >"$cache/initrd"
  rm -rf "$dir"
}
pack_tests

# --- Booting. KVM where it boots this kernel (found out once, with a short deadline), else TCG.
accel=tcg
qemu() {  # DEADLINE OUTPUT KERNEL-ARGS [QEMU-ARGS...]
  local deadline=$1 output=$2 append=$3
  shift 3
  timeout --kill-after=5 "$deadline" qemu-system-x86_64 -accel "$accel" -M q35 -m 256 -smp 1 \
    -nodefaults -display none -serial stdio -no-reboot -kernel "$cache/vmlinux" \
    -initrd "$cache/initrd" -append "console=ttyS0 quiet panic=-1 $append" "$@" \
    </dev/null >"$output" 2>&1 || true
}
if [ -w /dev/kvm ] && [ -r /dev/kvm ]; then
  if [ ! -f "$cache/kvm-works" ] && [ ! -f "$cache/kvm-fails" ]; then
    accel=kvm qemu 10 "$cache/kvm-probe.log" "vidora.board=probe"
    if grep -q '^vidora-guest-status 0' "$cache/kvm-probe.log"; then
      touch "$cache/kvm-works"
    else
      touch "$cache/kvm-fails"
    fi
  fi
  [ -f "$cache/kvm-works" ] && accel=kvm
fi
say "guests under $accel, $release"

# The boards: which devices the guest has, and which cases run on it.
radeon="-device ati-vga,model=rv100"
ddc() { echo "$radeon -device i2c-ddc,bus=ati-vga.ddc,address=$1"; }
declare -A boards=(
  [main]="$(ddc 0x61)"
  [ddc67]="$(ddc 0x67)"
  [noddc]="$radeon"
  [sound]=""
  [radioscan]=""
  [scanbench]=""
  [soundsoak]=""
  [soundbench]=""
)
radeon_args="radeonfb.monitor_layout=TMDS,NONE fbcon=map:9"

# As many guests at once as there are cores to run them (nproc follows taskset): a TCG guest
# keeps a core busy, and guests sharing cores would take longer than their deadline allows.
slots=$(nproc)
pids=()
for board in "${run_boards[@]}"; do
  while (($(jobs -rp | wc -l) >= slots)); do wait -n || true; done
  # shellcheck disable=SC2086 # the board's QEMU arguments are separate words
  qemu "$guest_seconds" "$cache/$board.log" \
    "$radeon_args vidora.board=$board ${KERNEL_GUEST_ARGS:-}" ${boards[$board]} &
  pids+=($!)
done
wait "${pids[@]}"

passed=0 failed=0
for board in "${run_boards[@]}"; do
  log=$cache/$board.log
  echo "--- board $board"
  tr -d '\r' <"$log" | grep -E '^(case |  |bench: )' || true
  status=$(tr -d '\r' <"$log" | sed -n 's/^vidora-guest-status \([0-9]*\)$/\1/p' | tail -1)
  p=$(tr -d '\r' <"$log" | grep -c '^case .*: PASS' || true)
  f=$(tr -d '\r' <"$log" | grep -c '^case .*: FAIL' || true)
  passed=$((passed + p)) failed=$((failed + f))
  if [ -z "$status" ]; then
    echo "board $board: the guest gave no result (hung or crashed); its console:"
    tail -40 "$log"
    failed=$((failed + 1))
  elif [ "$status" != 0 ] && [ "$f" = 0 ]; then
    echo "board $board: the guest's cases ended with status $status"
    failed=$((failed + 1))
  fi
done
say "$((SECONDS - started)) s in all"
echo "kernel: $passed passed, $failed failed"
[ "$failed" = 0 ]
