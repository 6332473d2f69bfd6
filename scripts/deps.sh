#!/usr/bin/env bash
# Installs the Debian packages of a list that are missing: scripts/packages.txt, or the list
# given (scripts/packages-m32.txt for the 32-bit build). A package named ARCH-qualified (name:i386)
# has its architecture added to dpkg first when dpkg does not know it yet.
# As root it runs apt-get; otherwise it prints the commands to run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
list=${1:-$here/packages.txt}
missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done <"$list"
((${#missing[@]})) || exit 0
arches=()
for pkg in "${missing[@]}"; do
  case "$pkg" in *:*) arch=${pkg##*:} ;; *) continue ;; esac
  [ "$arch" = "$(dpkg --print-architecture)" ] && continue
  dpkg --print-foreign-architectures | grep -qx "$arch" && continue
  case " ${arches[*]-} " in *" $arch "*) ;; *) arches+=("$arch") ;; esac
done
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Another install on the machine (a second make deps, an unattended upgrade) holds dpkg's
  # lock for a while: wait for it rather than fail.
  apt_get() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }
  if ((${#arches[@]})); then
    for arch in "${arches[@]}"; do dpkg --add-architecture "$arch"; done
    apt_get update -q
  fi
  apt_get install -y -q "${missing[@]}" || { apt_get update -q && apt_get install -y -q "${missing[@]}"; }
else
  echo "missing packages; run:" >&2
  for arch in ${arches[@]+"${arches[@]}"}; do echo "  sudo dpkg --add-architecture $arch" >&2; done
  ((${#arches[@]})) && echo "  sudo apt-get update" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
