#!/bin/sh
# Runs inside the guest (tests/kernel/init): the cases of one board, each reported as
# "case NAME: PASS" or "case NAME: FAIL (why)", what it did indented below it.
# Usage: cases.sh BOARD  (main: vivid, the radeonfb bus with a device at 0x61, i2c-stub;
# ddc67: the device at 0x67; noddc: no device; sound: snd-aloop; radioscan: vivid, for
# fmremote scan alone; scanbench: vivid, for the scan bench). Exits 1 if any case failed.
board=$1
bin=/vidora
passed=0 failed=0
pass() { echo "case $1: PASS${2:+ ($2)}"; passed=$((passed + 1)); }
fail() { echo "case $1: FAIL ($2)"; failed=$((failed + 1)); }
show() { sed 's/^/  /' "$@"; }

# wait_for PATTERN FILE: up to 20 s (a slow emulated guest) for a line matching PATTERN.
wait_for() {
  i=0
  while [ $i -lt 200 ]; do
    grep -q -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# wait_for_count PATTERN FILE N: as wait_for, for N lines matching PATTERN.
wait_for_count() {
  i=0
  while [ $i -lt 200 ]; do
    [ "$(grep -c -- "$1" "$2" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# A fresh folder per session; the module's files (freq, kavtun.log) live there.
fresh() {
  rm -rf /tmp/run && mkdir -p /tmp/run/config /tmp/run/state && mkdir -m 700 /tmp/run/pipes
  cd /tmp/run || exit 1
  export VIDORA_PIPE_DIR=/tmp/run/pipes XDG_CONFIG_HOME=/tmp/run/config
  export XDG_STATE_HOME=/tmp/run/state
}

# The adapter whose name is $1, as /dev/i2c-N (bus numbers change from boot to boot).
adapter() {
  for f in /sys/class/i2c-dev/i2c-*/name; do
    [ "$(cat "$f")" = "$1" ] && { echo "/dev/$(basename "$(dirname "$f")")"; return 0; }
  done
  echo "  no adapter named '$1'; there are:" $(cat /sys/class/i2c-dev/*/name)
  return 1
}

# One host session that presses F once with freq $2 on --i2c-dev $1; its output in host.out.
press_f_on() {
  fresh
  echo "$2" >freq
  printf F | "$bin/vidora-host" --plugin "$bin/fmbridge.so" --verbose --i2c-dev "$1" \
    >host.out 2>host.err
  ended=$?
}

# radio CASE: v4l2-ctl's frequency and mute of /dev/radio0 against $2 (MHz, 3 places), $3.
device_is() {
  v4l2-ctl -d /dev/radio0 --get-freq >freq.out
  got_freq=$(sed -n 's/.*(\([0-9.]*\) MHz).*/\1/p' freq.out)
  [ -n "$got_freq" ] || show freq.out
  got_mute=$(v4l2-ctl -d /dev/radio0 --get-ctrl=mute | sed -n 's/^mute: //p')
  echo "  device: $got_freq MHz, mute $got_mute"
  [ "$got_freq" = "$2" ] && [ "$got_mute" = "$3" ]
}

radio_cases() {
  fresh
  echo 101.7 >freq
  mkfifo keys
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --radio /dev/radio0 <keys >host.out 2>host.err &
  host=$!
  exec 3>keys
  printf F >&3
  if wait_for '^tuner .*101.70 MHz' host.out && device_is hotkey 101.700000 0; then
    show host.out; pass radio-hotkey-101.7
  else
    show host.out host.err; fail radio-hotkey-101.7 "device not at 101.7 MHz, unmuted"
  fi
  "$bin/fmremote" tune 95.0 --muted >remote.out 2>&1
  if wait_for '^tuner .*95.00 MHz muted' host.out && device_is remote 95.000000 1; then
    pass radio-remote-tune-95.0-muted
  else
    show remote.out host.out; fail radio-remote-tune-95.0-muted "device not at 95 MHz, muted"
  fi
  "$bin/fmremote" unmute >remote.out 2>&1
  if wait_for '^tuner .*95.00 MHz unmuted' host.out && device_is unmute 95.000000 0; then
    pass radio-remote-unmute
  else
    show remote.out host.out; fail radio-remote-unmute "device still muted"
  fi
  "$bin/fmremote" tune 200 >remote.out 2>&1
  range='radio /dev/radio0: 200.000 MHz is outside its range 0.520 MHz to 108.000 MHz; not set'
  if wait_for "^tuner .*200.00 MHz" host.out && grep -qxF "$range" host.out &&
    grep -q '^tuner 0xc2: 200.00 MHz unmuted (radio /dev/radio0: nothing set, 95.000 MHz' \
      host.out && device_is range 95.000000 0; then
    grep -e 200 host.out | show; pass radio-remote-tune-200-out-of-range
  else
    show remote.out host.out; fail radio-remote-tune-200-out-of-range "device moved or no line"
  fi
  exec 3>&-
  wait $host
  ended=$?
  if [ $ended = 0 ] && ! grep -qvx "loaded $bin/fmbridge.so" host.err; then
    pass radio-session-ends-at-end-of-input
  else
    show host.err; fail radio-session-ends-at-end-of-input "vidora-host exited $ended"
  fi
}

# record_has TEXT: the host's published record (the one record in the pipe directory) holds the
# line TEXT, within 20 s; the record is in record.txt.
record_has() {
  i=0
  while [ $i -lt 200 ]; do
    cat /tmp/run/pipes/BROOKTREE.tuner.* >record.txt 2>/dev/null
    grep -qxF -- "$1" record.txt && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# v4l2-ctl's signal (percent) and stereo (1 or 0) of /dev/radio0: "$tuner_signal $tuner_stereo".
tuner_now() {
  v4l2-ctl -d /dev/radio0 --get-tuner >tuner.out
  tuner_signal=$(sed -n 's/.*Signal strength\/AFC *: *\([0-9]*\)%.*/\1/p' tuner.out)
  tuner_stereo=0
  if grep -q 'subchannels *:.*stereo' tuner.out; then tuner_stereo=1; fi
}

# The record after tunings by the hotkey, a remote, muted, and refused, against the device.
radio_record_cases() {
  fresh
  echo 101.7 >freq
  mkfifo keys
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --radio /dev/radio0 <keys >host.out 2>host.err &
  host=$!
  exec 3>keys
  printf F >&3
  if record_has "frequency 101.700" && tuner_now && grep -qx "tuned 1" record.txt &&
    grep -qx "device radio /dev/radio0" record.txt &&
    grep -qx "signal $tuner_signal" record.txt && grep -qx "stereo $tuner_stereo" record.txt; then
    show record.txt; pass radio-record-hotkey "signal $tuner_signal, stereo $tuner_stereo"
  else
    show record.txt tuner.out host.err; fail radio-record-hotkey "not the device's state"
  fi
  "$bin/fmremote" tune 95.0 --muted >remote.out 2>&1
  if record_has "muted 1" && grep -qx "frequency 95.000" record.txt && tuner_now &&
    grep -qx "signal $tuner_signal" record.txt && grep -qx "tuned 2" record.txt; then
    pass radio-record-remote-muted
  else
    show record.txt remote.out; fail radio-record-remote-muted "not 95.000 muted"
  fi
  "$bin/fmremote" tune 200 >remote.out 2>&1
  if record_has "refused 200.000 0.520 108.000" && grep -qx "frequency 95.000" record.txt &&
    grep -qx "tuned 3" record.txt; then
    grep refused record.txt | show; pass radio-record-refused
  else
    show record.txt remote.out; fail radio-record-refused "no refusal with the range"
  fi
  kill -HUP $host
  wait $host
  ended=$?
  if [ $ended = 0 ] && ! ls /tmp/run/pipes/BROOKTREE.tuner.* >/dev/null 2>&1; then
    pass radio-record-gone-after-sighup
  else
    ls -l /tmp/run/pipes | show; fail radio-record-gone-after-sighup "exit $ended, or left behind"
  fi
  exec 3>&-
}

# rds-ctl's decoding of /dev/radio0 at 95.0 MHz for 12 s, added to rds.out. SIGINT ends its
# reading: it then writes out what it decoded.
rds_ctl() {
  timeout -s INT 12 rds-ctl -d /dev/radio0 --set-freq=95.0 --read-rds --print-block \
    >>rds.out 2>&1
  echo "  rds-ctl: exit $?, $(wc -c <rds.out) bytes in all"
}

# The record's PS, PTY and RT ($ps $pty $rt) are among rds-ctl's lines ("PS:  95000.0",
# "PTY: 16 -> Weather", "RT:  The Radio Data System ..."); ok=0 when one is not.
rds_matches() {
  grep -qxF -- "PS: $ps" rds.out || { echo "  PS '$ps' not in rds-ctl's"; ok=0; }
  grep -qF -- "RT: $rt" rds.out || { echo "  RT '$rt' not in rds-ctl's"; ok=0; }
  grep -qE -- "^PTY: [0-9]+ -> $pty\$" rds.out || { echo "  PTY '$pty' not in rds-ctl's"; ok=0; }
}

# The status line that the record in record.txt makes, with v4l2-ctl's signal and stereo.
status_of_record() {
  stereo=mono
  [ "$tuner_stereo" = 1 ] && stereo=stereo
  s_ps=$(sed -n 's/^rds-ps //p' record.txt) s_pty=$(sed -n 's/^rds-pty //p' record.txt)
  s_rt=$(sed -n 's/^rds-rt //p' record.txt | sed 's/^ *//; s/ *$//')
  echo "on-line: 95.00 MHz unmuted, signal $tuner_signal%, $stereo, \"$s_ps\" ($s_pty) — $s_rt"
}

# fmremote status beside the host at 95.0 MHz: vivid's signal and stereo as v4l2-ctl reads them,
# and the PS, PTY and radiotext of the record (which rds_matches holds against rds-ctl's). vivid
# changes its texts as time goes: the record just before or just after the status counts.
status_shows_the_record() {
  before=$(status_of_record)
  "$bin/fmremote" status >status.out 2>&1
  cat /tmp/run/pipes/BROOKTREE.tuner.* >record.txt 2>/dev/null
  after=$(status_of_record)
  if grep -qxF -- "$before" status.out || grep -qxF -- "$after" status.out; then
    show status.out; pass radio-status-shows-signal-stereo-and-rds
  else
    echo "  wanted: $before"; show status.out record.txt
    fail radio-status-shows-signal-stereo-and-rds "not the device's state"
  fi
}

# A session bus of the case's own on /tmp/run/bus (no service directory: nothing is activated),
# its pid in $bus; DBUS_SESSION_BUS_ADDRESS names it. dbus-daemon lets in only a user whose
# groups it can look up: the guest, which has no users, gets an /etc/passwd for root while the
# bus runs.
bus_up() {
  made_passwd=0
  if [ ! -e /etc/passwd ]; then
    echo 'root:x:0:0:root:/tmp/run:/bin/sh' >/etc/passwd && echo 'root:x:0:' >/etc/group
    made_passwd=1
  fi
  cat >bus.conf <<'EOF'
<busconfig>
  <type>session</type>
  <listen>unix:path=/tmp/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file=bus.conf --nofork --print-address=1 >bus.addr 2>bus.err &
  bus=$!
  wait_for '^unix:' bus.addr || { show bus.err; return 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -1 bus.addr)
  export DBUS_SESSION_BUS_ADDRESS
}

# mpris_get PROPERTY: the player's property as dbus-send prints it, in mpris.out.
mpris_get() {
  dbus-send --session --print-reply --reply-timeout=5000 --dest=org.mpris.MediaPlayer2.fmremote \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2.Player "string:$1" >mpris.out 2>&1
}

# mpris_text KEY: the first string after the Metadata key KEY in mpris.out.
mpris_text() {
  awk -v key="string \"$1\"" 'found && /string "/ { sub(/^[^"]*"/, ""); sub(/"[^"]*$/, "");
    print; exit } index($0, key) { found = 1 }' mpris.out
}

# mpris_status_is STATUS: PlaybackStatus becomes STATUS within 20 s.
mpris_status_is() {
  until_ms=$(($(now_ms) + 20000))
  while [ "$(now_ms)" -lt $until_ms ]; do
    mpris_get PlaybackStatus && grep -q "string \"$1\"" mpris.out && return 0
    sleep 0.1
  done
  return 1
}

# fmremote mpris beside the host of radio_rds_case (at 95.0 MHz, its record in record.txt):
# Playing, and Metadata's artist is the record's radiotext; its title is held against rds-ctl's
# PS once that reading is done (mpris_verdict). mpris_ok=0 when something is not so.
mpris_beside_the_host() {
  mpris_ms=$(now_ms) mpris_ok=1
  bus_up || mpris_ok=0
  "$bin/fmremote" mpris >mpris.err 2>&1 &
  mpris=$!
  mpris_status_is Playing || { echo "  not Playing:"; show mpris.out mpris.err; mpris_ok=0; }
  mpris_get Metadata
  mpris_title=$(mpris_text xesam:title) mpris_artist=$(mpris_text xesam:artist)
  cat /tmp/run/pipes/BROOKTREE.tuner.* >mpris-record.txt 2>/dev/null
  # vivid changes its radiotext as time goes: the record before or after the call counts.
  rt_before=$(sed -n 's/^rds-rt //p' record.txt)
  rt_after=$(sed -n 's/^rds-rt //p' mpris-record.txt)
  [ "$mpris_artist" = "$rt_before" ] || [ "$mpris_artist" = "$rt_after" ] ||
    { echo "  artist '$mpris_artist' is not the record's radiotext"; show mpris.out; mpris_ok=0; }
  mpris_ms=$(($(now_ms) - mpris_ms))
}

# Once the host has ended: Stopped; the service and the bus then ended by pid.
mpris_after_the_host() {
  mpris_ms=$((mpris_ms - $(now_ms)))
  mpris_status_is Stopped || { echo "  not Stopped once the host ended:"; show mpris.out; mpris_ok=0; }
  kill -TERM $mpris
  wait $mpris || { echo "  fmremote mpris exited $?"; show mpris.err; mpris_ok=0; }
  bus_down
  mpris_ms=$((mpris_ms + $(now_ms)))
}

bus_down() {
  kill -TERM $bus
  wait $bus
  [ $made_passwd = 0 ] || rm -f /etc/passwd /etc/group
}

# The title is the PS as rds-ctl decodes it ("PS:  95000.0"), blanks around it dropped.
mpris_verdict() {
  rds_ps=$(sed -n 's/^PS: //p' rds.out | sed 's/^ *//; s/ *$//' | sort -u)
  [ -n "$mpris_title" ] && printf '%s\n' "$rds_ps" | grep -qxF -- "$mpris_title" ||
    { echo "  title '$mpris_title' is not rds-ctl's PS:"; printf '%s\n' "$rds_ps" | show; mpris_ok=0; }
  if [ $mpris_ok = 1 ]; then
    pass mpris-metadata-carries-the-ps "title '$mpris_title'; its own steps took $mpris_ms ms"
  else
    fail mpris-metadata-carries-the-ps "not the PS and radiotext, or not Playing then Stopped"
  fi
}

# vivid's RDS at 95.0 MHz: what the host publishes against what rds-ctl decodes, each reading
# the device in turn (vivid serves its RDS to one reader at a time).
radio_rds_case() {
  fresh
  v4l2-ctl -d /dev/radio0 --set-ctrl=mute=0 >/dev/null 2>&1
  rds_ctl
  echo 95.0 >freq
  mkfifo keys
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --radio /dev/radio0 <keys >host.out 2>host.err &
  host=$!
  exec 3>keys
  printf F >&3
  ok=1 other=1  # ok: the RDS as rds-ctl decodes it; other: the frequency, signal and stereo
  record_has "frequency 95.000" || other=0
  i=0
  while [ $i -lt 200 ] && ! { grep -q '^rds-ps ' record.txt && grep -q '^rds-rt ' record.txt &&
    grep -q '^rds-pty ' record.txt; }; do
    sleep 0.1
    cat /tmp/run/pipes/BROOKTREE.tuner.* >record.txt 2>/dev/null
    i=$((i + 1))
  done
  tuner_now
  ps=$(sed -n 's/^rds-ps //p' record.txt) rt=$(sed -n 's/^rds-rt //p' record.txt)
  pty=$(sed -n 's/^rds-pty //p' record.txt)
  rds_matches
  grep -qx "signal $tuner_signal" record.txt && grep -qx "stereo $tuner_stereo" record.txt ||
    { echo "  not v4l2-ctl's signal $tuner_signal, stereo $tuner_stereo"; other=0; }
  status_shows_the_record
  mpris_beside_the_host
  kill -TERM $host
  wait $host
  exec 3>&-
  mpris_after_the_host
  # vivid has two sets of texts, and which one a read gets goes by the parity of vivid's block
  # count at that read: a reader whose reads keep one rhythm may decode one set only, for as
  # long as it reads. What rds-ctl decodes after the host counts as well (rds.out gathers every
  # reading), read again until it has seen the set the record holds: each reading starts on a
  # rhythm of its own, so each is a fresh chance, and one that matches ends the loop.
  tries=0
  while [ $ok = 0 ] && [ $tries -lt 8 ]; do
    ok=1
    rds_ctl
    rds_matches
    tries=$((tries + 1))
  done
  if [ $ok = 1 ] && [ $other = 1 ]; then
    show record.txt
    pass radio-record-rds-as-rds-ctl-decodes "PS '$ps', PTY $pty; rds-ctl readings: $((tries + 1))"
  else
    show record.txt rds.out host.err; fail radio-record-rds-as-rds-ctl-decodes "not as rds-ctl and v4l2-ctl read the device"
  fi
  mpris_verdict
}

# The stations among "HUNDREDTHS SIGNAL" lines, as fmremote scan finds them: each run of
# neighbouring steps at or above the threshold $1 is one station at its strongest (the first of
# equals), printed as MHz with two decimals.
stations_among() {
  awk -v t="$1" '
    function flush() { if (best != "") printf "%d.%02d\n", best / 100, best % 100; best = "" }
    $2 >= t { if (!run || $2 > peak) { best = $1; peak = $2 } run = 1; next }
    { if (run) flush(); run = 0 }
    END { if (run) flush() }'
}

# fmremote scan of vivid's FM band, 64 to 108 MHz at 50 kHz, against v4l2-ctl's signal at every
# step; the device must be left as the scan found it (here 101.7 MHz, muted).
radio_scan_case() {
  fresh
  h=6400
  while [ $h -le 10800 ]; do
    c=$((h % 100)); [ $c -lt 10 ] && c=0$c
    v4l2-ctl -d /dev/radio0 --set-freq=$((h / 100)).$c --get-tuner >tuner.out 2>&1
    echo "$h $(sed -n 's/.*Signal strength\/AFC *: *\([0-9]*\)%.*/\1/p' tuner.out)"
    h=$((h + 5))
  done >readings.txt
  stations_among 50 <readings.txt >vivid.txt
  echo 101.7 >freq
  mkfifo keys
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --radio /dev/radio0 <keys >host.out 2>host.err &
  host=$!
  exec 3>keys
  printf F >&3
  record_has "frequency 101.700" && "$bin/fmremote" mute >/dev/null 2>&1
  record_has "muted 1"
  start=$(cut -d' ' -f1 /proc/uptime)
  "$bin/fmremote" scan 64 108 --dwell 0 --threshold 50 >scan.out 2>scan.err
  scanned=$?
  echo "  the scan: exit $scanned, from $start s to $(cut -d' ' -f1 /proc/uptime) s of uptime"
  sed 's/ MHz,.*//' scan.out >found.txt
  if [ $scanned = 0 ] && [ -s vivid.txt ] && cmp -s vivid.txt found.txt; then
    show scan.out; pass radio-scan-finds-what-v4l2-ctl-reads "$(wc -l <found.txt) stations"
  else
    echo "  v4l2-ctl's stations:" $(cat vivid.txt); show scan.out scan.err
    fail radio-scan-finds-what-v4l2-ctl-reads "other stations than v4l2-ctl's readings"
  fi
  if device_is scan 101.700000 1; then
    pass radio-scan-leaves-the-device-as-found
  else
    show scan.err; fail radio-scan-leaves-the-device-as-found "not back at 101.7 MHz, muted"
  fi
  exec 3>&-
  wait $host
}

# --- The scan bench (board scanbench): fmremote scan beside fmscan and radio -i, the peers at
# their defaults over the same band, on the same vivid device; then scan-floor, the least a step
# of ours can cost here (the same send, record, inotify and read, nothing else), at our dwell.
# Rows "  row: FIGURE | VALUE | TARGET | met" for scripts/scan_bench.sh.
scan_dwell_ms=10 # fmremote scan's default --dwell
now_ms() { awk '{ printf "%d", $1 * 1000 }' /proc/uptime; }
scan_row() { echo "  row: $*"; }
seconds_of() { awk -v ms="$1" 'BEGIN { printf "%.1f s", ms / 1000 }'; }
met_if() { awk "BEGIN { print ($1) ? \"met\" : \"NOT met\" }"; }
# "N steps in S s" of a summary: the time a step beyond the dwell, in ms.
beyond_dwell() {
  sed -n 's/^\(.*[^0-9]\)\{0,1\}\([0-9][0-9]*\) steps in \([0-9.]*\) s.*/\2 \3/p' "$1" |
    awk -v d=$scan_dwell_ms '$1 > 0 { printf "%.3f %s %s", $2 * 1000 / $1 - d, $1, $2 }'
}

# The frequencies (MHz, two decimals) in each peer's output: fmscan's lines start with one,
# radio -i's station lines are "HERTZ=...".
peer_stations() {
  sed -n 's/^ *\([0-9][0-9]*\.[0-9][0-9]*\).*/\1/p' fmscan.out | awk '{ printf "%.2f\n", $1 }' >fmscan.f
  sed -n 's/^\([0-9]*:\)\{0,1\}\([0-9]\{7,9\}\)=.*/\2/p' radio.out |
    awk '{ printf "%.2f\n", $1 / 1e6 }' >radio.f
  sed 's/ MHz,.*//' ours.out >ours.f
}

# The frequencies of $1 that no station of ours is within 0.25 MHz of (a peer may name another
# step of the same station's signal).
unmatched() {
  awk 'NR == FNR { ours[NR] = $1; n = NR; next }
       { hit = 0; for (i = 1; i <= n; i++) if ($1 - ours[i] <= 0.25 && ours[i] - $1 <= 0.25) hit = 1
         if (!hit) printf "%s ", $1 }' ours.f "$1"
}

scan_bench() {
  fresh
  v4l2-ctl -d /dev/radio0 --set-freq=101.7 >/dev/null 2>&1
  t0=$(now_ms)
  fmscan -d /dev/radio0 -s 64 -e 108 -i 0.05 >fmscan.out 2>fmscan.err
  t1=$(now_ms)
  HOME=/tmp/run radio -c /dev/radio0 -i >radio.out 2>radio.err </dev/null
  t2=$(now_ms)
  echo 101.7 >freq
  mkfifo keys
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --radio /dev/radio0 <keys >host.out 2>host.err &
  host=$!
  exec 3>keys
  printf F >&3
  record_has "frequency 101.700"
  t3=$(now_ms)
  "$bin/fmremote" scan 64 108 >ours.out 2>ours.err
  t4=$(now_ms)
  exec 3>&-
  wait $host
  mkdir floor
  "$bin/scan-floor" 881 $scan_dwell_ms floor >floor.out 2>&1
  head -20 fmscan.out fmscan.err radio.out radio.err | show
  show ours.out ours.err floor.out
  scan_rows
  pass scan-bench
}

scan_rows() {
  peer_stations
  local fm_ms=$((t1 - t0)) radio_ms=$((t2 - t1)) ours_ms=$((t4 - t3)) met missing
  set -- $(beyond_dwell ours.err)
  local sweep_ms
  sweep_ms=$(awk -v s="${3:-0}" 'BEGIN { printf "%d", s * 1000 }')
  met=$(met_if "$ours_ms < $fm_ms && $ours_ms < $radio_ms")
  scan_row "scan 64-108 MHz at 50 kHz: fmremote scan (dwell $scan_dwell_ms ms, with RDS names)" \
    "| $(seconds_of $ours_ms) | below fmscan's and radio -i's | $met"
  scan_row "  fmscan -s 64 -e 108 -i 0.05 (its defaults otherwise) | $(seconds_of $fm_ms) | reference"
  scan_row "  radio -i (its own band and steps) | $(seconds_of $radio_ms) | reference"
  met=$(met_if "$sweep_ms > 0 && $sweep_ms < $fm_ms && $sweep_ms < $radio_ms")
  scan_row "  fmremote's sweep alone (every station found, before the looks for names)" \
    "| $(seconds_of $sweep_ms) | below fmscan's and radio -i's | $met"
  scan_row "  fmremote's second looks for RDS names, $(wc -l <ours.f) stations" \
    "| $(seconds_of $((ours_ms - sweep_ms))) | shown"
  missing="$(unmatched fmscan.f)$(unmatched radio.f)"
  met=$(met_if "\"$missing\" == \"\" && $(wc -l <ours.f) > 0")
  scan_row "  stations: fmremote $(wc -l <ours.f), fmscan $(wc -l <fmscan.f), radio -i $(wc -l <radio.f)" \
    "| ${missing:-none} missed | every peer's found | $met"
  met=$(met_if "${1:-9} <= 1")
  scan_row "  fmremote's sweep beyond the dwell, a step (${2:-?} steps in ${3:-?} s) | ${1:-?} ms" \
    "| <= 1 ms | $met"
  set -- $(beyond_dwell floor.out)
  scan_row "  scan-floor beyond the dwell, a step (the same round trip, nothing else; ${2:-?} steps" \
    "in ${3:-?} s) | ${1:-?} ms | reference"
}

# The 50 kHz grid of the divider sweep, where the device's range covers it, one F each: the
# host's line must show the device at exactly the tuned frequency, and v4l2-ctl at the end.
radio_grid() {
  fresh
  mkfifo keys out
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --radio /dev/radio0 <keys >out 2>host.err &
  host=$!
  exec 3>keys 4<out
  h=$1 count=0 wrong=0 start=$(cut -d' ' -f1 /proc/uptime)
  while [ "$h" -le "$2" ]; do
    c=$((h % 100)); [ $c -lt 10 ] && c=0$c
    f=$((h / 100)).$c
    echo "$f" >freq
    printf F >&3
    line=
    while read -r line <&4; do case "$line" in "tuner "*) break ;; esac; done
    case "$line" in
      "tuner 0xc2: $f MHz unmuted (radio /dev/radio0: ${f}0 MHz,"*) ;;
      *) wrong=$((wrong + 1)); [ $wrong -le 5 ] && echo "  $f: $line" ;;
    esac
    count=$((count + 1)) h=$((h + 5))
  done
  exec 3>&- 4<&-
  wait $host
  [ $? = 0 ] || { show host.err; wrong=$((wrong + 1)); }
  echo "  $count tunings from $start s to $(cut -d' ' -f1 /proc/uptime) s of uptime"
  if [ $wrong = 0 ] && device_is grid "${f}0000" 0; then
    pass radio-grid-$1-$2 "$count frequencies"
  else
    fail radio-grid-$1-$2 "$wrong of $count frequencies not on the device"
  fi
}

# refused NAME STATUS MESSAGE ARGS...: the host stops at start with STATUS and MESSAGE.
refused() {
  name=$1 want=$2 message=$3
  shift 3
  fresh
  "$@" </dev/null >host.out 2>host.err
  status=$?
  if [ $status = "$want" ] && grep -qF -- "$message" host.err && [ ! -s host.out ]; then
    echo "  exit $status: $(cat host.err)"; pass "$name"
  else
    echo "  exit $status:"; show host.out host.err; fail "$name" "wanted exit $want, '$message'"
  fi
}

refused_cases() {
  host="$bin/vidora-host --plugin $bin/fmbridge.so"
  refused radio-absent 3 "cannot open /dev/radio9: No such file or directory" \
    $host --radio /dev/radio9
  refused radio-not-v4l2 3 "/dev/null is not a V4L2 device" $host --radio /dev/null
  refused radio-video-capture 3 "/dev/video0 is not a radio receiver" $host --radio /dev/video0
  refused radio-i2c-adapter 3 "is not a V4L2 device" $host --radio "$(adapter "SMBus stub driver")"
  chmod 600 /dev/radio0
  refused radio-no-permission 3 "cannot open /dev/radio0: Permission denied" \
    /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups $host --radio /dev/radio0
  chmod 660 /dev/radio0
  refused i2c-dev-radio 2 "/dev/radio0 is not an I2C adapter" $host --i2c-dev /dev/radio0
  refused i2c-dev-absent 2 "cannot open /dev/i2c-99: No such file or directory" \
    $host --i2c-dev /dev/i2c-99
}

# The radeonfb DVI bus: plain I2C and every SMBus function; $1 the address the probe finds.
radeon_case() {
  dev=$(adapter "radeonfb dvi") || {
    echo "$dev"; dmesg | grep -i -e radeon -e i2c | show; fail "$2" "no radeonfb dvi adapter"
    return
  }
  press_f_on "$dev" 101.7
  tr -d '\r' <kavtun.log >log.txt
  writes=$(grep -c '^i2c write' host.out)
  if [ "$1" = 0x0 ]; then
    # Nothing answers: the module keeps address 0, the general call, and the host sends none
    # of the tuner's bytes there.
    if [ $ended = 0 ] && grep -qx "Address: 0x0" log.txt && [ "$writes" = 2 ] &&
      [ "$(grep -c '^i2c 0x00: NACK (write .* not sent to the general call address)$' \
        host.out)" = 2 ]; then
      show log.txt host.out; pass "$2" "$dev"
    else
      show log.txt host.out; fail "$2" "a write reached a device"
    fi
    return
  fi
  if [ $ended = 0 ] && grep -qx "Address: $1" log.txt && [ "$writes" = 2 ] &&
    ! grep -q '^i2c 0x..: NACK' host.out; then
    show log.txt; grep '^i2c write' host.out | show; pass "$2" "$dev"
  else
    show log.txt host.out host.err; fail "$2" "wanted Address: $1 and two acknowledged writes"
  fi
}

# i2c-stub: an SMBus-only device at 0x61 that keeps each register written.
stub_cases() {
  modprobe i2c-stub chip_addr=0x61
  dev=$(adapter "SMBus stub driver") || { fail i2c-stub "no stub adapter"; return; }
  bus=${dev#/dev/i2c-}
  fresh
  echo 101.7 >freq
  printf F | "$bin/vidora-host" --plugin "$bin/fmbridge.so" >sim.out 2>&1
  # "tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)"
  set -- $(sed -n 's/.*control 0x\(..\) band 0x\(..\) divider 0x\(..\)\(..\))$/\1 \2 \3 \4/p' \
    sim.out)
  echo "  simulated card: $(cat sim.out)"
  press_f_on "$dev" 101.7
  band=$(i2cget -y "$bus" 0x61 "0x$1" b) low=$(i2cget -y "$bus" 0x61 "0x$3" b)
  echo "  stub: register 0x$1 holds $band, register 0x$3 holds $low"
  if [ -n "$4" ] && [ "$band" = "0x$2" ] && [ "$low" = "0x$4" ] &&
    tr -d '\r' <kavtun.log | grep -qx 'Address: 0xc2'; then
    pass i2c-stub-registers "$dev"
  else
    show host.out host.err; fail i2c-stub-registers "the stub's registers differ from the card's bytes"
  fi
  # An adapter without a function the host needs is refused at start, naming it.
  funcs=/sys/module/i2c_stub/parameters/functionality
  all=$(cat $funcs)
  echo $((all & ~0x100000)) >$funcs
  refused i2c-stub-no-write-byte-data 2 "$dev lacks I2C_FUNC_SMBUS_WRITE_BYTE_DATA" \
    "$bin/vidora-host" --plugin "$bin/fmbridge.so" --i2c-dev "$dev"
  echo $((all & ~0x20000)) >$funcs
  refused i2c-stub-no-read-byte 2 "$dev lacks I2C_FUNC_SMBUS_READ_BYTE" \
    "$bin/vidora-host" --plugin "$bin/fmbridge.so" --i2c-dev "$dev"
  echo "$all" >$funcs
}

# The sound loop on snd-aloop: sound-probe plays the tone into Loopback 0,0 and records 1,1; the
# host loops 1,0 (what 0,0 plays) to 0,1 (what 1,1 records).
loopback=/sys/bus/platform/drivers/snd_aloop
listen() {  # NAME SECONDS: the probe's line in $1.out, its recording in $1.raw
  "$bin/sound-probe" hw:Loopback,0,0 hw:Loopback,1,1 "$2" "$1.raw" >"$1.out" 2>&1
  show "$1.out"
}
heard() {  # CASE tone|silence NAME
  if "$bin/sound-probe" expect "$2" "$3.raw" >"$3.why"; then
    pass "$1" "$(cat "$3.out")"
  else
    show host.out host.err; fail "$1" "$(cat "$3.why")"
  fi
}

sound_cases() {
  modprobe snd-aloop index=0 id=Loopback pcm_substreams=8 ||
    { fail sound-aloop "snd-aloop does not load"; return; }
  fresh
  echo 101.7 >freq
  mkfifo keys
  printf '88.20 90 stereo INTER\n' >band  # the scan reads the signal the band gives
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --on-air band --audio hw:Loopback,1,0 \
    --audio-out hw:Loopback,0,1 <keys >host.out 2>host.err &
  host=$!
  exec 3>keys
  printf F >&3
  wait_for '^tuner .*101.70 MHz unmuted' host.out || show host.out host.err
  listen unmuted 1
  heard sound-tone-arrives-within-50-ms tone unmuted
  "$bin/fmremote" tune 101.7 --muted >remote.out 2>&1
  wait_for '^tuner .*101.70 MHz muted' host.out || show remote.out host.out
  listen muted 0.5
  heard sound-silent-while-muted silence muted
  unmuted=$(grep -c '^tuner .*101.70 MHz unmuted' host.out)
  "$bin/fmremote" unmute >remote.out 2>&1
  wait_for_count '^tuner .*101.70 MHz unmuted' host.out $((unmuted + 1))
  listen unmuted-again 1
  heard sound-back-after-unmute tone unmuted-again
  # A scan across an empty stretch of the band: every step a muted tuning, nothing heard while
  # it steps; the tuner put back unmuted after it, and the tone with it.
  unmuted=$(grep -c '^tuner .*101.70 MHz unmuted' host.out)
  "$bin/fmremote" scan 105 108 --step 0.5 --dwell 500 >scan.out 2>&1 &
  scan=$!
  wait_for '^tuner .*105.00 MHz muted' host.out || show host.out scan.out
  listen scanning 0.5
  heard sound-silent-while-a-scan-steps silence scanning
  wait $scan
  scanned=$?
  wait_for_count '^tuner .*101.70 MHz unmuted' host.out $((unmuted + 1))
  listen after-scan 1
  if [ $scanned = 0 ]; then
    heard sound-back-after-the-scan tone after-scan
  else
    show scan.out; fail sound-back-after-the-scan "the scan exited $scanned"
  fi
  # The host held still twice (as a machine too busy to run it): the overruns and underruns are
  # put right, told in one line for the minute, and the tone goes on.
  for i in 1 2; do kill -STOP $host; sleep 0.3; kill -CONT $host; sleep 0.3; done
  wait_for 'sound: overruns or underruns recovered: ' host.err
  told=$(grep -c 'overruns or underruns recovered' host.err)
  listen after-xruns 1
  if [ "$told" = 1 ] && "$bin/sound-probe" expect tone after-xruns.raw >after-xruns.why; then
    pass sound-xruns-recovered-told-once "$(grep 'recovered' host.err)"
  else
    show host.err after-xruns.why; fail sound-xruns-recovered-told-once "told $told times"
  fi
  # The card goes away (as a USB stick pulled) and comes back.
  echo snd_aloop.0 >$loopback/unbind
  if wait_for 'sound: lost hw:Loopback,1,0' host.err; then
    pass sound-device-gone-said "$(grep 'sound: lost' host.err)"
  else
    show host.err; fail sound-device-gone-said "no line"
  fi
  echo snd_aloop.0 >$loopback/bind
  wait_for 'sound: hw:Loopback,1,0 -> hw:Loopback,0,1 back' host.err || show host.err
  listen returned 1
  heard sound-back-with-the-device tone returned
  exec 3>&-
  wait $host
  ended=$?
  lost=$(grep -c 'sound: lost' host.err)
  if [ $ended = 0 ] && [ "$lost" = 1 ]; then
    pass sound-session-goes-on "exit $ended, device loss said $lost time"
  else
    show host.err; fail sound-session-goes-on "exit $ended, device loss said $lost times"
  fi
  # On a real adapter (i2c-stub at 0x61) the host decodes the tuner's bytes as they go out: the
  # sound follows the mute the module programs there too.
  modprobe i2c-stub chip_addr=0x61
  if dev=$(adapter "SMBus stub driver"); then
    fresh
    echo 101.7 >freq
    mkfifo keys
    "$bin/vidora-host" --plugin "$bin/fmbridge.so" --i2c-dev "$dev" --audio hw:Loopback,1,0 \
      --audio-out hw:Loopback,0,1 <keys >host.out 2>host.err &
    host=$!
    exec 3>keys
    printf F >&3
    wait_for 'Address: 0xc2' kavtun.log || show host.out host.err
    "$bin/fmremote" tune 101.7 --muted >remote.out 2>&1 || show remote.out
    listen i2c-muted 0.5
    heard sound-follows-the-mute-on-an-i2c-adapter silence i2c-muted
    "$bin/fmremote" unmute >remote.out 2>&1 || show remote.out
    listen i2c-unmuted 1
    heard sound-follows-the-unmute-on-an-i2c-adapter tone i2c-unmuted
    exec 3>&-
    wait $host
  else
    echo "$dev"; fail sound-follows-the-mute-on-an-i2c-adapter "no stub adapter"
  fi
  # Faults at start: a capture device another program holds, one that is not there.
  arecord -q -D hw:Loopback,1,0 -f S16_LE -c 2 -r 48000 -t raw /dev/null 2>/dev/null &
  holder=$!
  sleep 0.5
  refused sound-busy 4 "sound device hw:Loopback,1,0 is busy: another program has it" \
    "$bin/vidora-host" --plugin "$bin/fmbridge.so" --audio hw:Loopback,1,0
  kill $holder; wait $holder 2>/dev/null
  refused sound-absent 4 "no sound device hw:7,0" \
    "$bin/vidora-host" --plugin "$bin/fmbridge.so" --audio hw:7,0
}

# CPU time of a process, all its threads, in microseconds (schedstat's nanoseconds); with a
# second argument, of its thread of that name only.
cpu_us() {
  for t in /proc/"$1"/task/*; do
    [ -z "${2:-}" ] || [ "$(cat "$t/comm")" = "$2" ] && cat "$t/schedstat"
  done | awk '{ ns += $1 } END { printf "%d", ns / 1000 }'
}
# The loop beside alsaloop, side by side in one run (board soundbench, scripts/sound_bench.sh):
# the host loops Loopback 1,0 to 0,1 while alsaloop loops 1,2 to 0,3 with 10 ms periods (-t
# 20000, the host's own), 1,4 to 0,5 with 15 ms periods (-t 30000) and 1,6 to 0,7 as it comes
# (no -t), each fed and heard by a probe of its own for the same seconds; vidora.rounds= rounds
# (default 3) of vidora.seconds= seconds (default 15), a line of soundbench.txt each.
sound_round() {  # ROUND SECONDS
  fresh
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --keys "" --audio hw:Loopback,1,0 \
    --audio-out hw:Loopback,0,1 </dev/null >host.out 2>host.err &
  host=$!
  alsaloop -v -C hw:Loopback,1,2 -P hw:Loopback,0,3 -f S16_LE -c 2 -r 48000 -t 20000 \
    >alsaloop20.out 2>&1 &
  ref20=$!
  alsaloop -v -C hw:Loopback,1,4 -P hw:Loopback,0,5 -f S16_LE -c 2 -r 48000 -t 30000 \
    >alsaloop30.out 2>&1 &
  ref30=$!
  alsaloop -v -C hw:Loopback,1,6 -P hw:Loopback,0,7 -f S16_LE -c 2 -r 48000 >alsaloop.out 2>&1 &
  ref=$!
  sleep 1
  h0=$(cpu_us $host) l0=$(cpu_us $host vidora-sound) a0=$(cpu_us $ref20) b0=$(cpu_us $ref30)
  c0=$(cpu_us $ref)
  "$bin/sound-probe" hw:Loopback,0,0 hw:Loopback,1,1 "$2" host.raw >host.probe 2>&1 &
  p1=$!
  "$bin/sound-probe" hw:Loopback,0,2 hw:Loopback,1,3 "$2" ref20.raw >ref20.probe 2>&1 &
  p2=$!
  "$bin/sound-probe" hw:Loopback,0,4 hw:Loopback,1,5 "$2" ref30.raw >ref30.probe 2>&1 &
  p3=$!
  "$bin/sound-probe" hw:Loopback,0,6 hw:Loopback,1,7 "$2" ref.raw >ref.probe 2>&1
  wait $p1 $p2 $p3
  h1=$(cpu_us $host) l1=$(cpu_us $host vidora-sound) a1=$(cpu_us $ref20) b1=$(cpu_us $ref30)
  c1=$(cpu_us $ref)
  kill $host $ref20 $ref30 $ref; wait $host $ref20 $ref30 $ref 2>/dev/null
  echo "  round $1:"
  show host.probe ref20.probe ref30.probe ref.probe
  # round, CPU ms (loop thread, -t 20000, -t 30000, defaults, whole host), then sound delay
  # hz gap of each probe in that order
  line="$1 $(((l1 - l0) / 1000)) $(((a1 - a0) / 1000)) $(((b1 - b0) / 1000)) $(((c1 - c0) / 1000))"
  line="$line $(((h1 - h0) / 1000))"
  for who in host ref20 ref30 ref; do
    set -- $(cat $who.raw.report)
    line="$line $1 $2 $3 $4"
  done
  echo "$line" >>/tmp/soundbench.txt
}
sound_bench() {
  rounds=$(cmdline_value rounds) seconds=$(cmdline_value seconds)
  rounds=${rounds:-3} seconds=${seconds:-15}
  modprobe snd-aloop index=0 id=Loopback pcm_substreams=8 ||
    { fail sound-aloop "snd-aloop does not load"; return; }
  rm -f /tmp/soundbench.txt
  for i in $(seq 1 "$rounds"); do sound_round "$i" "$seconds"; done
  for f in alsaloop20 alsaloop30 alsaloop; do
    echo "  $f: $(grep -h -E 'period_size|buffer_size' /tmp/run/$f.out | sort -u | tr -s ' \n' ' ')"
  done
  bench_rows "$rounds" "$seconds" </tmp/soundbench.txt
  pass sound-bench
}
# The rows of soundbench.txt: each figure by round. The CPU target holds when the loop thread
# cost less than alsaloop -t 20000 in every round, the delay when every round's was within 50 ms
# with no gap longer than a period.
bench_rows() {  # ROUNDS SECONDS
  awk -v n="$1" -v s="$2" '
    function list(col, f,   i, t) {
      t = sprintf(f, v[1, col]); for (i = 2; i <= n; i++) t = t ", " sprintf(f, v[i, col]); return t
    }
    function row(t) { print "  row: " t }
    { for (i = 1; i <= NF; i++) v[NR, i] = $i }
    END {
      cpu = 1; lo = 1e9; hi = 0; delay = 1; gap = 0
      for (i = 1; i <= n; i++) {
        r = v[i, 3] ? v[i, 2] * 100 / v[i, 3] : 999
        if (r < lo) lo = r
        if (r > hi) hi = r
        if (v[i, 2] >= v[i, 3]) cpu = 0
        if (!v[i, 7] || v[i, 8] > 50 || v[i, 8] < 0 || v[i, 10] > 10) delay = 0
        if (v[i, 10] > gap) gap = v[i, 10]
      }
      what = sprintf("%d rounds of %d s", n, s)
      row(sprintf("sound loop CPU (%s), vidora-host loop thread, 10 ms periods | %s ms | below alsaloop -t 20000\047s in every round | %s", what, list(2, "%d"), cpu ? "met" : "NOT met"))
      row(sprintf("  alsaloop -t 20000 (10 ms periods, the host\047s own) | %s ms | reference | ", list(3, "%d")))
      row(sprintf("  the loop thread against alsaloop -t 20000, lowest to highest | %.0f to %.0f %% | below 100 %% | %s", lo, hi, cpu ? "met" : "NOT met"))
      row(sprintf("  alsaloop -t 30000 (15 ms periods) | %s ms | reference | ", list(4, "%d")))
      row(sprintf("  alsaloop at its defaults | %s ms | reference | ", list(5, "%d")))
      row(sprintf("  the whole vidora-host (fmbridge\047s threads too) | %s ms | shown | ", list(6, "%d")))
      row(sprintf("sound delay capture to output, vidora-host, each round | %s ms | <= 50 ms, no gap over 10 ms | %s", list(8, "%.1f"), delay ? "met" : "NOT met"))
      row(sprintf("  longest gap, vidora-host, the highest of the rounds | %.2f ms | <= 10 ms (a period) | %s", gap, gap <= 10 ? "met" : "NOT met"))
      row(sprintf("  delay, alsaloop -t 20000 | %s ms | reference | ", list(12, "%.1f")))
      row(sprintf("  delay, alsaloop -t 30000 | %s ms | reference | ", list(16, "%.1f")))
      row(sprintf("  delay, alsaloop at its defaults | %s ms | reference | ", list(20, "%.1f")))
    }'
}

# --- The sound loop's soak (board soundsoak): the host loops Loopback 1,0 to 0,1, alsaloop -t
# 20000 (10 ms periods, the host's own) 1,2 to 0,3, both without a break for vidora.soak= seconds
# (default 3600); every vidora.every= seconds (default 30) a probe on each plays a 1 s tone
# through it and hears the delay. A line "  soak: T | DELAY GAP | DELAY GAP" a sample, then rows
# "  row: FIGURE | VALUE | TARGET | met" for scripts/sound_soak.sh.
cmdline_value() { sed -n "s/.*vidora\.$1=\([0-9]*\).*/\1/p" /proc/cmdline; }
soak_row() { echo "  row: $*"; }
soak_sample() {  # T: one probe on each loop at once, its line in soak.txt
  "$bin/sound-probe" hw:Loopback,0,0 hw:Loopback,1,1 1 host.raw >host.probe 2>&1 &
  p1=$!
  "$bin/sound-probe" hw:Loopback,0,2 hw:Loopback,1,3 1 ref.raw >ref.probe 2>&1
  wait $p1
  set -- $(cat host.raw.report) $(cat ref.raw.report)
  # sound delay hz gap (vidora-host), then the same of alsaloop; a silent sample counts as lost
  line="$1 $2 $4 $7 $8 $10"
  echo "$T $line" >>soak.txt
  echo "  soak: $T s | vidora-host $(cat host.probe) | alsaloop $(cat ref.probe)"
}
sound_soak() {
  seconds=$(cmdline_value soak) every=$(cmdline_value every)
  seconds=${seconds:-3600} every=${every:-30}
  modprobe snd-aloop index=0 id=Loopback pcm_substreams=8 ||
    { fail sound-aloop "snd-aloop does not load"; return; }
  fresh
  "$bin/vidora-host" --plugin "$bin/fmbridge.so" --keys "" --audio hw:Loopback,1,0 \
    --audio-out hw:Loopback,0,1 </dev/null >host.out 2>host.err &
  host=$!
  alsaloop -C hw:Loopback,1,2 -P hw:Loopback,0,3 -f S16_LE -c 2 -r 48000 -t 20000 \
    >alsaloop.out 2>&1 &
  ref=$!
  sleep 1
  l0=$(cpu_us $host vidora-sound)
  start=$(now_ms) T=0
  : >soak.txt
  while [ $T -le "$seconds" ]; do
    soak_sample
    next=$(( (T / every + 1) * every ))
    while [ $(( ($(now_ms) - start) / 1000 )) -lt $next ]; do sleep 1; done
    T=$(( ($(now_ms) - start) / 1000 ))
  done
  l1=$(cpu_us $host vidora-sound)
  kill $host $ref; wait $host $ref 2>/dev/null
  show host.err
  soak_rows "$seconds" $(((l1 - l0) / 1000))
  pass sound-soak
}
# The figures of soak.txt: the highest delay, its growth (the mean of the last quarter's samples
# less the first quarter's: a single sample varies by up to a period, the phase the probe starts
# at), the samples that came silent or with a gap longer than a period.
soak_rows() {  # SECONDS LOOP_CPU_MS
  awk -v s="$1" -v l="$2" '
    { n++; for (i = 2; i <= 7; i++) v[n, i] = $i }
    function col(who, what) { return who == "h" ? what : what + 3 }
    function stats(who,   i, q, first, last, nf, nl, hi, lost, b) {
      q = int(n / 4); if (q < 1) q = 1
      for (i = 1; i <= n; i++) {
        if (!v[i, col(who, 2)] || v[i, col(who, 4)] > 10) { lost++; continue }
        if (v[i, col(who, 3)] > hi) hi = v[i, col(who, 3)]
        if (i <= q) { first += v[i, col(who, 3)]; nf++ }
        if (i > n - q) { last += v[i, col(who, 3)]; nl++ }
      }
      g = (nf && nl) ? last / nl - first / nf : 999
      return sprintf("%.1f %.1f %.1f %d", nf ? first / nf : 0, hi, g, lost)
    }
    function row(t) { print "  row: " t }
    END {
      split(stats("h"), h, " "); split(stats("r"), r, " ")
      row(sprintf("sound soak over %d s (%d samples): delay, vidora-host, first quarter | %.1f ms | reference | ", s, n, h[1]))
      row(sprintf("  highest delay, vidora-host | %.1f ms | <= 50 ms | %s", h[2], h[2] <= 50 ? "met" : "NOT met"))
      row(sprintf("  delay growth, vidora-host (last quarter less first) | %.1f ms | < 10 ms (a period) | %s", h[3], h[3] < 10 ? "met" : "NOT met"))
      row(sprintf("  samples silent or with a gap over 10 ms, vidora-host | %d of %d | 0 | %s", h[4], n, h[4] == 0 ? "met" : "NOT met"))
      row(sprintf("  delay, alsaloop -t 20000: first quarter, highest, growth | %.1f, %.1f, %.1f ms | reference | ", r[1], r[2], r[3]))
      row(sprintf("  samples silent or with a gap over 10 ms, alsaloop -t 20000 | %d of %d | reference | ", r[4], n))
      row(sprintf("  loop CPU over the soak, vidora-host loop thread | %d ms | shown (alsaloop sleeps between the probes) | ", l))
    }' soak.txt
}

modprobe i2c-dev
modprobe radeonfb
case $board in
  main)
    modprobe vivid
    radio_cases
    radio_record_cases
    radio_rds_case
    radio_grid 6400 10800
    radeon_case 0xc2 i2c-dev-radeonfb-device-at-0x61
    stub_cases
    refused_cases
    ;;
  ddc67) radeon_case 0xce i2c-dev-radeonfb-device-at-0x67 ;;
  noddc) radeon_case 0x0 i2c-dev-radeonfb-no-device ;;
  sound) sound_cases ;;
  soundbench) sound_bench ;;
  soundsoak) sound_soak ;;
  radioscan)  # a guest of its own: v4l2-ctl's reading of every step is long under TCG
    modprobe vivid
    radio_scan_case
    ;;
  scanbench)
    modprobe vivid
    scan_bench
    ;;
esac
echo "guest $board: $passed passed, $failed failed"
[ $failed = 0 ]
