# Sourced by scripts/test_deb.sh and scripts/test_demo_root.sh: a minimal Debian root of their
# own. debian_root BUILD_DIR NAME unpacks it into BUILD_DIR/deb-root/NAME, with /proc and /dev
# bound in and apt's lists fetched; in_root runs a command there (chroot, so as root). The root
# is unmounted and removed on exit. It is made once by mmdebstrap (variant apt: the essential
# packages and apt) from this machine's own package sources and apt settings, and kept as
# BUILD_DIR/deb-root/base-*.tar, keyed by the suite and those sources, so that a rerun only
# unpacks it. Sets: work (the root), cache (BUILD_DIR/deb-root). Needs step and die.

# The cached base tarball of the root, made if missing; its path in $base.
debian_root_base() {
  local file sources=() aptopts=()
  . /etc/os-release
  local suite=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
  # This machine's package sources, and the apt settings that decide how they are fetched.
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && [ -s "$file" ] && sources+=("$file")
  done
  ((${#sources[@]})) || die "no apt sources on this machine"
  for file in /etc/apt/apt.conf.d/*; do
    [ -f "$file" ] && grep -q '^[[:space:]]*Acquire::' "$file" && aptopts+=("--aptopt=$file")
  done
  local key
  key=$(cat "${sources[@]}" ${aptopts[@]+"${aptopts[@]#--aptopt=}"} | sha256sum | cut -c1-16)
  base=$cache/base-$suite-$key.tar
  mkdir -p "$cache"
  [ -f "$base" ] && return 0
  step "a minimal $suite root with mmdebstrap (cached in $base)"
  rm -f "$cache"/base-*.tar
  mmdebstrap --variant=apt --format=tar --quiet ${aptopts[@]+"${aptopts[@]}"} "$suite" \
    "$base.part" "${sources[@]}"
  mv "$base.part" "$base"
}

debian_root() {
  cache=$1/deb-root
  debian_root_base
  work=$cache/$2
  trap debian_root_end EXIT
  debian_root_end
  mkdir -p "$work"
  tar -C "$work" -xf "$base"
  local m
  for m in proc dev dev/pts; do mount --bind "/$m" "$work/$m"; done
  cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
  step "apt-get update in the root"
  in_root apt-get -q update >/dev/null
}

# Whatever is mounted under the root (this run's binds, or a killed run's), detached before the
# root is removed, and the removal kept to the root's own file system: the host's /dev and /proc
# are never reached through it.
debian_root_end() {
  local mounts
  mounts=$(awk -v root="$work/" 'index($2, root) == 1 { print $2 }' /proc/self/mounts | sort -r)
  local m
  for m in $mounts; do umount -l "$m" 2>/dev/null || true; done
  if awk -v root="$work/" 'index($2, root) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "debian root: $work still has mounts; left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$work"
}

in_root() {
  chroot "$work" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
