#!/usr/bin/env bash
# Builds Quillomet.app with the bundle target, checks its layout and signature with our own
# signing tool, starts it with the launcher as the updater helper does, and sees it keep running.
#
# usage: bundle_starts.sh BUILD_DIR TOOLS_DIR
set -euo pipefail
build=$(realpath "$1")
tools=$(realpath "$2")

# Under a private display server unless one was given.
if [ -z "${QUILLOMET_BUNDLE_DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null 2>&1; then
    export QUILLOMET_BUNDLE_DISPLAY=xvfb
    exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
  fi
  export QUILLOMET_BUNDLE_DISPLAY=offscreen
fi
if [ "$QUILLOMET_BUNDLE_DISPLAY" = xvfb ]; then export QT_QPA_PLATFORM=xcb; else export QT_QPA_PLATFORM=offscreen; fi

cmake --build "$build" --target quillomet_bundle >/dev/null
bundle="$build/Quillomet.app"
for item in Contents/Info.plist Contents/MacOS/Quillomet Contents/Helpers Contents/Resources \
            Contents/_CodeSignature/CodeResources; do
  [ -e "$bundle/$item" ] || { echo "missing: $item" >&2; exit 1; }
done
"$tools/codesign" verify "$bundle"

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
       XDG_CACHE_HOME="$work/cache"
# No session bus to launch from within the program (see e2e_session.sh).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/no-session-bus"

executable=$(realpath "$bundle/Contents/MacOS/Quillomet")
"$tools/open" -n "$bundle"
find_started() {
  for entry in /proc/[0-9]*; do
    if [ "$(readlink "$entry/exe" 2>/dev/null)" = "$executable" ]; then
      # Only the instance started here: it sees this run's private runtime folder.
      if tr '\0' '\n' < "$entry/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$work/runtime"; then
        echo "${entry#/proc/}"
        return
      fi
    fi
  done
}
for _ in $(seq 1 200); do
  pid=$(find_started)
  [ -n "$pid" ] && break
  sleep 0.1
done
[ -n "$pid" ] || { echo "the bundle's program did not start" >&2; exit 1; }
sleep 3
kill -0 "$pid" 2>/dev/null || { echo "the bundle's program ended early" >&2; exit 1; }
kill "$pid"
echo "Quillomet.app started from the bundle (process $pid) and verified"
