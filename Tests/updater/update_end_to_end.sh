#!/usr/bin/env bash
# The whole update on one machine, offline. A signed Quillomet.app 1.0.0 with the real updater
# helper finds 1.1.0 on a local HTTPS server (127.0.0.1, certificate made here), installs it and
# reports the success at its next start. Then the helper alone meets a tampered image, a broken
# new program, a release signed by another team, and being killed half way: each run ends with
# a complete bundle at the install path that verifies and starts, and a failed status.
#
# usage: update_end_to_end.sh BUILD_DIR TOOLS_DIR
set -euo pipefail
build=$(realpath "$1")
tools=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
export QT_QPA_PLATFORM=offscreen
# Under the leak checker, memory that system libraries keep is not reported.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../app/lsan-system-libraries.supp"

cmake --build "$build" --target quillomet_scripted QuillometUpdater quillomet_tools >/dev/null
program="$build/Sources/app/quillomet_scripted"
helper="$build/Helpers/QuillometUpdater/QuillometUpdater"

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  # Programs this run started see its private runtime folder; nothing else is touched.
  for entry in /proc/[0-9]*; do
    if { tr '\0' '\n' < "$entry/environ"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$work/runtime"; then
      kill -9 "${entry#/proc/}" 2>/dev/null || true
    fi
  done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/log "$work"/out* "$work"/status-*; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
       XDG_CACHE_HOME="$work/cache"
# No session bus to launch from within the program (see ../app/e2e_session.sh).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/no-session-bus"
export QUILLOMET_TEST_LOG="$work/log"
: > "$work/log"

# --- Keys made for this run: the signing chain of two teams, and the feed key ---
mkdir -m 700 "$work/keys"
anchor=$("$tools/codesign" generate-key "$work/keys/anchor.key")
"$tools/codesign" generate-key "$work/keys/intermediate.key" >/dev/null
"$tools/codesign" generate-key "$work/keys/leaf.key" >/dev/null
for team in TESTTEAM1 OTHERTEAM2; do
  "$tools/codesign" make-identity --anchor-key "$work/keys/anchor.key" --intermediate-key "$work/keys/intermediate.key" \
    --leaf-key "$work/keys/leaf.key" --identifier org.quillomet.Quillomet --team "$team" "$work/keys/$team.json"
done
openssl genpkey -algorithm ed25519 -out "$work/keys/feed.pem" 2>/dev/null
feed_key=$(openssl pkey -in "$work/keys/feed.pem" -pubout -outform DER | tail -c 32 | base64 -w0)

# make_bundle VERSION BUILD PROGRAM DESTINATION TEAM
make_bundle() {
  rm -rf "$4"
  mkdir -p "$(dirname "$4")"
  "$tools/makebundle" --version "$1" --build "$2" --program "$3" --helper "$helper" "$4"
  "$tools/codesign" sign --identity "$work/keys/$5.json" "$4" >/dev/null
}
verify() {
  "$tools/codesign" verify --anchor "$anchor" --identifier org.quillomet.Quillomet --team TESTTEAM1 "$1" >/dev/null
}
version_of() { grep -A1 CFBundleShortVersionString "$1/Contents/Info.plist" | tail -1 | sed 's/.*<string>\(.*\)<\/string>.*/\1/'; }

# --- The local HTTPS server and the settings that point the program at it ---
mkdir -p "$work/certificate" "$work/root/updates/Quillomet"
bash "$here/make_test_certificate.sh" "$work/certificate"
export SSL_CERT_FILE="$work/certificate/ca.pem"
python3 "$here/https_server.py" "$work/root" "$work/certificate/server.pem" "$work/certificate/server.key" \
  "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
mkdir -p "$XDG_CONFIG_HOME/Quillomet"
cat > "$XDG_CONFIG_HOME/Quillomet/Quillomet.conf" <<CONF
[General]
quillomet_update_feed=https://127.0.0.1:$port/updates/Quillomet/appcast.json
quillomet_update_feed_key="$feed_key"
quillomet_update_trust_anchor="$anchor"
CONF

# publish_release IMAGE: the image and a signed feed that describes it as 1.1.0 (2)
publish_release() {
  local size sum
  cp "$1" "$work/root/Quillomet-1.1.0.dmg"
  size=$(stat -c %s "$1")
  sum=$(sha256sum "$1" | cut -d' ' -f1)
  printf '{"version":"1.1.0","build":"2","download_url":"https://127.0.0.1:%s/Quillomet-1.1.0.dmg","size":%s,"sha256":"%s","release_notes":"Test release."}' \
    "$port" "$size" "$sum" > "$work/root/updates/Quillomet/appcast.json"
  openssl pkeyutl -sign -inkey "$work/keys/feed.pem" -rawin -in "$work/root/updates/Quillomet/appcast.json" \
    | base64 -w0 > "$work/root/updates/Quillomet/appcast.json.sig"
}
# make_image VERSION BUILD PROGRAM TEAM IMAGE
make_image() {
  rm -rf "$work/volume" "$5"
  make_bundle "$1" "$2" "$3" "$work/volume/Quillomet.app" "$4"
  "$tools/hdiutil" create -srcfolder "$work/volume" "$5" >/dev/null
}

installed="$work/Applications/Quillomet.app"
make_bundle 1.0.0 1 "$program" "$installed" TESTTEAM1
make_image 1.1.0 2 "$program" TESTTEAM1 "$work/good.dmg"
publish_release "$work/good.dmg"

# Waits up to $2 seconds for a line matching $1 in the log.
wait_for_line() {
  for _ in $(seq $(($2 * 10))); do
    grep -q -- "$1" "$work/log" && return 0
    grep -q -- "quillomet-test: FAILED" "$work/log" && return 1
    sleep 0.1
  done
  return 1
}

# --- 1. The application updates itself ---
printf 'wait-windows 1\nclick 1 update.install\nwait-update-idle\nreport-update\n' > "$work/script"
QUILLOMET_TEST_SCRIPT="$work/script" "$installed/Contents/MacOS/Quillomet" > "$work/out-first" 2>&1 &
first=$!
wait_for_line "clicked update.install" 60 || fail "the update was not offered"
# The restarted program reads its own script.
printf 'wait-windows 1\nwait-update-idle\nreport-update\nquit\n' > "$work/script.next"
mv "$work/script.next" "$work/script"
wait "$first" || fail "the first program did not quit cleanly"
wait_for_line "quitting" 120 || fail "the updated program did not start and report"
grep -q "update installed=1.1.0 (2) available=- failed=0 message=Quillomet was updated successfully to version 1.1.0 (build 2)." \
  "$work/log" || fail "the updated program did not report the success"
[ "$(version_of "$installed")" = 1.1.0 ] || fail "1.1.0 is not installed"
verify "$installed" || fail "the installed bundle does not verify"
[ ! -e "$XDG_DATA_HOME/org.quillomet.Quillomet/Updates/last-install.json" ] || fail "the status was not consumed"
ls -A "$work/Applications" | grep -q "^\.quillomet" && fail "hidden bundles left beside the application"
workfolder=$(dirname "$(find "$XDG_CACHE_HOME/org.quillomet.Quillomet/Updates" -name installer.log)")
[ "$(ls "$workfolder" | tr '\n' ' ')" = "QuillometUpdater installer.log " ] || fail "work folder: $(ls "$workfolder")"
echo "1.0.0 updated itself to 1.1.0 and reported it at its next start"

# --- 2. The helper alone, with failures that must roll back ---
# run_helper CASE: installs 1.1.0 over a fresh 1.0.0 from IMAGE with the real helper, the
# application's process already gone. Leaves the helper's exit status in $status.
status_file="$work/status.json"
prepare_case() {
  make_bundle 1.0.0 1 "$program" "$installed" TESTTEAM1
  rm -f "$status_file"
  mkdir -p "$work/case"
  cp "$1" "$work/case/Quillomet-1.1.0-2.dmg"
  cp "$helper" "$work/case/QuillometUpdater"
  printf '{"dmgPath":"%s","targetAppPath":"%s","expectedBundleIdentifier":"org.quillomet.Quillomet","expectedTeamIdentifier":"TESTTEAM1","expectedVersion":"1.1.0","expectedBuild":"2","expectedSHA256":"%s","statusPath":"%s"}' \
    "$work/case/Quillomet-1.1.0-2.dmg" "$installed" "$(sha256sum "$1" | cut -d' ' -f1)" "$status_file" \
    > "$work/case/install-plan.json"
  sleep 0 & gone=$!
  wait "$gone"
}
run_helper() {
  : > "$work/log"
  printf 'wait-windows 1\nreport-update\nquit\n' > "$work/script"
  set +e
  QUILLOMET_TEST_SCRIPT="$work/script" "$work/case/QuillometUpdater" --plan "$work/case/install-plan.json" \
    --parent-pid "$gone" > "$work/out-helper" 2>&1
  status=$?
  set -e
}
# The helper started the program again from a bundle that verifies, and it is VERSION.
check_relaunched() {
  wait_for_line "quitting" 60 || fail "$1: the program was not started again"
  grep -q "update installed=$2" "$work/log" || fail "$1: the program started again is not $2"
  verify "$installed" || fail "$1: the bundle at the install path does not verify"
}
# The bundle at the install path is whole: it verifies and, started, reports its version.
check_working() {
  verify "$installed" || fail "$1: the bundle at the install path does not verify"
  : > "$work/log"
  printf 'wait-windows 1\nreport-update\nquit\n' > "$work/script"
  QUILLOMET_TEST_SCRIPT="$work/script" "$installed/Contents/MacOS/Quillomet" > "$work/out-check" 2>&1 \
    || fail "$1: the installed program did not run"
  grep -q "update installed=$2" "$work/log" || fail "$1: the installed program is not $2"
}
failed_status() {
  grep -q '"succeeded":false' "$status_file" || fail "$1: no failed status"
  grep -q "$2" "$status_file" || fail "$1: status does not say: $2"
}

# A tampered image: changed after the application verified it.
prepare_case "$work/good.dmg"
printf 'x' >> "$work/case/Quillomet-1.1.0-2.dmg"
run_helper
[ "$status" = 1 ] || fail "tampered image: exit status $status"
failed_status "tampered image" "no longer matches its verified SHA-256 checksum"
check_relaunched "tampered image" "1.0.0"

# A new program that cannot start: the helper puts 1.0.0 back.
printf '\x7fELF broken' > "$work/broken"
chmod 755 "$work/broken"
make_image 1.1.0 2 "$work/broken" TESTTEAM1 "$work/broken.dmg"
prepare_case "$work/broken.dmg"
run_helper
[ "$status" = 1 ] || fail "broken program: exit status $status"
failed_status "broken program" "Quillomet update failed: The application could not be replaced: "
check_relaunched "broken program" "1.0.0"

# A release signed by another team.
make_image 1.1.0 2 "$program" OTHERTEAM2 "$work/other.dmg"
prepare_case "$work/other.dmg"
run_helper
[ "$status" = 1 ] || fail "other team: exit status $status"
failed_status "other team" "not a Developer ID signature from the expected team"
check_relaunched "other team" "1.0.0"

# The helper killed half way: once while it stages the copy, once right after the swap.
for moment in staging swapped; do
  prepare_case "$work/good.dmg"
  # The helper stops itself before it starts, so that the watcher is ready before anything
  # happens: the watcher lets it go on (a loaded machine could otherwise finish the copy before
  # the watcher looks).
  sh -c 'kill -STOP $$; exec "$@"' helper "$work/case/QuillometUpdater" --plan "$work/case/install-plan.json" \
    --parent-pid "$gone" > "$work/out-helper" 2>&1 &
  running=$!
  prefix=.quillomet-update-
  [ "$moment" = swapped ] && prefix=.quillomet-backup-
  # Watches the folder closely and kills the helper the moment the item appears.
  killed=
  python3 - "$work/Applications" "$prefix" "$running" <<'WATCH' && killed=yes
import os, signal, sys
folder, prefix, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
def state():
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]
while state() != "T":
    pass
os.kill(pid, signal.SIGCONT)
while True:
    if any(name.startswith(prefix) for name in os.listdir(folder)):
        os.kill(pid, signal.SIGKILL)
        sys.exit(0)
    try:
        os.kill(pid, 0)
        if state() == "Z":
            sys.exit(1)
    except (ProcessLookupError, FileNotFoundError):
        sys.exit(1)
WATCH
  wait "$running" 2>/dev/null || true
  sleep 1  # a copy the helper had started finishes on its own
  [ -n "$killed" ] || fail "killed $moment: the helper finished before it could be stopped"
  if [ "$moment" = swapped ]; then
    check_working "killed after the swap" "1.1.0"
  else
    check_working "killed while staging" "1.0.0"
  fi
  if [ -f "$status_file" ]; then
    failed_status "killed $moment" "The updater stopped before the installation was finished."
  fi
  rm -rf "$work"/Applications/.quillomet-*
done
[ -f "$status_file" ] || fail "killed after the swap: no failed status"
echo "tampered image, broken program, other team and a killed helper each left a working bundle"
