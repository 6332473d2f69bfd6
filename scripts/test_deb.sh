#!/usr/bin/env bash
# make test-deb: the package of make deb installed as a user installs it, into a minimal Debian
# of its own, run there, and purged without a file left behind.
#
# Usage: scripts/test_deb.sh BUILD_DIR
# The root is scripts/debian_root.sh's, unpacked afresh at each run; in it (chroot, as root):
# apt-get install ./the.deb, the programs' --help and --version, the demo's tuning (vidora-host
# with the installed fmbridge, found by its bare name, tuned by the installed fmremote over the
# pipe), apt-get purge of the package and autoremove of what it pulled in; the root's files
# before and after must be the same list, apt's and dpkg's own records aside.
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
deb=$(ls "$build"/deb/vidora-plugins_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "test-deb: no package in $build/deb: make deb first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "test-deb: chroot needs root (CI runs as root)" >&2; exit 1; }

step() { printf '\n== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }
die() { echo "test-deb: $*" >&2; exit 1; }

. "$root_dir/scripts/debian_root.sh"
debian_root "$build" deb

# The files of the root, apt's and dpkg's own records aside (lists, caches, logs, the status),
# which installing and purging change by design; /proc and /dev are the host's.
files() {
  (cd "$work" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./var/lib/apt \
    -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/dpkg \) -prune \
    -o -print | sort)
}

files >"$cache/files-before"

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$work/tmp/"
in_root apt-get -y -q install --no-install-recommends "/tmp/$(basename "$deb")"
rm "$work/tmp/$(basename "$deb")"

step "what the package holds, and what it depends on"
for path in /usr/bin/vidora-host /usr/bin/fmremote /usr/libexec/fmremote/fmremote-mpris \
    /usr/libexec/fmremote/fmremote-lirc /usr/lib/vidora/fmbridge.so /usr/lib/vidora/snapview.so \
    /usr/lib/vidora-host/tv-window.so /usr/lib/vidora-host/sound-loop.so \
    /usr/share/man/man1/vidora-host.1.gz \
    /usr/share/man/man1/fmremote.1.gz /usr/lib/systemd/user/fmremote-lirc.service \
    /usr/share/dbus-1/services/org.mpris.MediaPlayer2.fmremote.service \
    /usr/share/doc/vidora-plugins/copyright; do
  in_root dpkg -S "$path" >/dev/null || die "$path is not the package's"
done
grep -qx 'ExecStart=/usr/bin/fmremote lirc' "$work/usr/lib/systemd/user/fmremote-lirc.service" ||
  die "the unit does not start /usr/bin/fmremote"
grep -qx 'Exec=/usr/bin/fmremote mpris' \
  "$work/usr/share/dbus-1/services/org.mpris.MediaPlayer2.fmremote.service" ||
  die "the bus's service file does not start /usr/bin/fmremote"
# The libraries the services link, found from their binaries, not typed by hand.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libsystemd0 liblirc-client0 libx11-6 libasound2 libc6; do
  case ", $depends" in *", $library"[\ ,]*|*", $library") ;; *) die "no $library in Depends" ;; esac
done
for path in /usr/bin/vidora-host /usr/bin/fmremote /usr/lib/vidora/fmbridge.so; do
  readelf -S -W "$work$path" | grep -Eq ' \.(symtab|debug_info) ' && die "$path is not stripped"
done

step "the installed programs run"
in_root vidora-host --help >"$cache/help.out"
head -n 3 "$cache/help.out"
in_root fmremote --version
[ "$(in_root fmremote --version)" = "fmremote $(sed -n 's/^Version: //p' <(dpkg-deb -f "$deb"))" ] ||
  die "fmremote --version does not name the package's version"

step "the demo's tuning: F from freq, then fmremote over the pipe"
in_root /bin/sh -eu <<'END'
demo=$(mktemp -d /tmp/demo.XXXXXX)
cd "$demo"
export VIDORA_PIPE_DIR=$demo/pipes XDG_CONFIG_HOME=$demo/config XDG_STATE_HOME=$demo/state
mkdir -p "$XDG_CONFIG_HOME/fmremote"
printf '88.2 France Inter\n101.7 Radio Nord\n' >"$XDG_CONFIG_HOME/fmremote/stations"
printf '101.7\n' >freq
# A bare name: the installed /usr/lib/vidora/fmbridge.so.
vidora-host --plugin fmbridge --keys F --run-for 1 >host.out 2>host.err
cat host.err host.out
grep -q '^tuner 0xc2: 101.70 MHz unmuted' host.out
vidora-host --plugin fmbridge.so --keys x >host.out 2>host.err &
host=$!
fmremote tune 99.5 --muted
fmremote tune nord
fmremote stations
fmremote status
kill -TERM "$host"
wait "$host"
grep '^tuner ' host.out
grep -q '99.50 MHz muted' host.out
grep -q '101.70 MHz unmuted' host.out
tr -d '\r' <kavtun.log | tail -n 2
cd /
rm -rf "$demo"
END

step "apt-get purge, and autoremove of what it pulled in"
in_root apt-get -y -q purge vidora-plugins
in_root apt-get -y -q autoremove --purge
in_root dpkg-query -W vidora-plugins 2>/dev/null && die "vidora-plugins is still known to dpkg"
files >"$cache/files-after"
if ! diff -u "$cache/files-before" "$cache/files-after"; then
  die "the root's files differ after the purge (above)"
fi
echo "no file left behind ($(wc -l <"$cache/files-after") files before and after)"
step "done"
