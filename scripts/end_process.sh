# Sourced by the scripts that start servers and other children: ending one for sure, and waiting
# for one with a deadline, as the tests' own helper (support/end_child.h) does.
#
# end_process PID NAME [LOCK [FILE...]]: SIGTERM, a grace of END_GRACE seconds (default 2),
# SIGKILL, and the reap, at most 10 s more. Then the FILEs and LOCK are removed (LOCK last), but
# only while LOCK still names PID: a lock that names another process is that one's.
# wait_within PID SECONDS NAME WHAT: waits up to SECONDS for PID to end by itself and returns
# its exit status. Past the deadline it says which child it was and what was waited for, ends it
# with end_process, and returns 124.

# True once PID has ended: gone, or a zombie this shell has still to reap.
child_gone() {
  local state
  state=$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

# Up to TENTHS tenths of a second for PID to end; true once it has.
gone_within_tenths() {
  local pid=$1 tenths=$2 i
  for ((i = 0; i < tenths; i++)); do
    child_gone "$pid" && return 0
    sleep 0.1
  done
  child_gone "$pid"
}

end_process() {
  local pid=$1 name=$2 lock=${3:-} owner=
  shift 2
  (($# > 0)) && shift
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  kill -CONT "$pid" 2>/dev/null || true
  if ! gone_within_tenths "$pid" $((${END_GRACE:-2} * 10)); then
    echo "$name (pid $pid): still running ${END_GRACE:-2} s after SIGTERM; killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
    gone_within_tenths "$pid" 100 || { echo "$name (pid $pid): still there after SIGKILL" >&2; return 1; }
  fi
  wait "$pid" 2>/dev/null || true
  if [ -n "$lock" ] && [ -f "$lock" ] && read -r owner <"$lock" && [ "$owner" = "$pid" ]; then
    rm -f -- "$@"
    rm -f -- "$lock"
  fi
  return 0
}

wait_within() {
  local pid=$1 seconds=$2 name=$3 what=$4 status=0
  if gone_within_tenths "$pid" $((seconds * 10)); then
    wait "$pid" 2>/dev/null || status=$?
    return "$status"
  fi
  echo "$name (pid $pid): still running after $seconds s of waiting for $what; ending it" >&2
  end_process "$pid" "$name"
  return 124
}
