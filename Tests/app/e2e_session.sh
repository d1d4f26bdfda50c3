# Sourced by the end-to-end scripts that run the program once with a script: a private work
# folder ($work, removed on exit together with a program still running), private settings and
# socket, `fail MESSAGE` (shows the program's output), `start_program PROGRAM ARGS...` (runs it
# with the script in "$work/script", its output in "$work/out", its process id in $pid),
# `wait_until_quit SECONDS`, and `run_script PROGRAM ARGS...`, which does both and fails unless
# the program ended with status 0 within three minutes and finished the script.
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
  fi
  # Whatever else this run started (a child the program forked) sees its private runtime folder.
  for entry in /proc/[0-9]*; do
    if { tr '\0' '\n' < "$entry/environ"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$work/runtime"; then
      kill -9 "${entry#/proc/}" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache"
# No session bus: without an address, the D-Bus library would fork a launcher for one from
# within the running program, and a child forked while the loaders allocate can hang for good
# on the allocator's lock under AddressSanitizer. A missing socket fails at once instead.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/no-session-bus"

fail() {
  echo "FAILED: $*" >&2
  echo "--- program output ---" >&2
  cat "$work/out" >&2 || true
  exit 1
}

# Starts the program with the script in the background.
start_program() {
  QUILLOMET_TEST_SCRIPT="$work/script" "$@" > "$work/out" 2>&1 &
  pid=$!
}

# Waits up to $1 seconds for the program to quit; fails unless it ended with status 0.
wait_until_quit() {
  local status=0
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not quit"
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

run_script() {
  start_program "$@"
  wait_until_quit 180
  grep -q "quillomet-test: script done" "$work/out" || fail "the script did not finish"
}
