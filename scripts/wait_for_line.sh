# Sourced by the scripts that watch a running host's output.
# wait_for_line PATTERN SECONDS FILE: waits up to SECONDS for a line matching PATTERN in FILE.
wait_for_line() {
  local pattern=$1 seconds=$2 file=$3 i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
