# shellcheck shell=bash
# Progress messages, quiet commands and the cache shared by all checkouts. Sourced by ./dev.

CACHE=${ZVBASE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zvbase}
JOBS=${ZVBASE_JOBS:-$(nproc)}

# Progress goes to standard error: standard output belongs to the program that is run.
say() { echo "dev: $*" >&2; }

die() {
  say "$*"
  exit 1
}

# Runs a command and shows its output only when it fails.
quietly() {
  local output status=0
  output=$("$@" 2>&1 </dev/null) || status=$?
  ((status == 0)) || tail -n 200 <<<"$output" >&2
  return $status
}

# with_lock NAME COMMAND...: runs the command while no other checkout runs one under that name.
with_lock() {
  mkdir -p "$CACHE"
  (
    flock -n 9 || { say "waiting for another checkout ($1)" && flock 9; }
    "${@:2}" 9>&-
  ) 9>"$CACHE/$1.lock"
}
