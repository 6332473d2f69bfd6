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
  mounted=()
  trap debian_root_end EXIT
  rm -rf "$work"
  mkdir -p "$work"
  tar -C "$work" -xf "$base"
  local m
  for m in proc dev dev/pts; do
    mount --bind "/$m" "$work/$m"
    mounted+=("$work/$m")
  done
  cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
  step "apt-get update in the root"
  in_root apt-get -q update >/dev/null
}

debian_root_end() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}

in_root() {
  chroot "$work" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
