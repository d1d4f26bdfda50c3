#!/usr/bin/env bash
# End-to-end run of the real program: it opens a tree, takes a picture of its window, switches
# the view mode from the toolbar; a second launch hands another file to it, which opens in a
# second window of the same process; Ctrl+Q then ends the program cleanly. The program users
# start (USER_PROGRAM) carries no script driver at all.
#
# usage: end_to_end.sh SCRIPTED_QUILLOMET TESTDATA ARTIFACTS USER_PROGRAM
set -euo pipefail
app=$1
testdata=$2
artifacts=$(realpath -m "$3")
user_program=$4

# The user's program must not know the variable that hands it a script: that script could press
# keys and write pictures anywhere.
if grep -q QUILLOMET_TEST_SCRIPT "$user_program"; then
  echo "FAILED: $user_program obeys QUILLOMET_TEST_SCRIPT" >&2
  exit 1
fi

# Under a private display server unless one was given.
source "$(dirname "$(realpath "$0")")/e2e_display.sh" "$@"
# Private settings and a private socket: nothing of the user's, nothing shared with another run.
source "$(dirname "$(realpath "$0")")/e2e_session.sh"
mkdir -p "$artifacts"
screenshot="$artifacts/app-main-window.png"
rm -f "$screenshot"

cat > "$work/script" <<SCRIPT
wait-windows 1
wait-loaded 1
report 1
screenshot 1 $screenshot
click 1 viewMode.descendants
report 1
print second-launch-now
wait-windows 2
wait-loaded 2
report 2
activate 1
key 1 Ctrl+Q
SCRIPT

# Waits up to $2 seconds for a line matching $1 in the program's output.
wait_for_line() {
  local pattern=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    grep -q -- "$pattern" "$work/out" && return 0
    grep -q -- "quillomet-test: FAILED" "$work/out" && return 1
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

start_program "$app" "$testdata/gramps/example.gramps"

wait_for_line "second-launch-now" 300 || fail "the first window did not load its tree"

# The second launch finds the running program, hands its file over and ends at once.
second_status=0
timeout 60 "$app" "$testdata/gramps/data.gramps" > "$work/second" 2>&1 || second_status=$?
[ "$second_status" -eq 0 ] || { cat "$work/second" >&2; fail "the second launch ended with status $second_status"; }

wait_until_quit 120

out="$work/out"
grep -q "quillomet-test: report window=1 file=example.gramps people=2157 mode=Ancestors" "$out" \
  || fail "window 1 did not show example.gramps in the ancestors view"
grep -q "quillomet-test: report window=1 file=example.gramps people=2157 mode=Descendants" "$out" \
  || fail "the toolbar did not switch window 1 to the descendants view"
grep -q "quillomet-test: report window=2 file=data.gramps people=60 " "$out" \
  || fail "the second launch's file did not open in a second window of the running program"
grep -q "quillomet-test: script done" "$out" || fail "the script did not finish"
[ -s "$screenshot" ] || fail "no screenshot was written"
cat "$out"
echo "end-to-end run passed; screenshot: $screenshot"
