#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillomet (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")"
scripts/bootstrap.sh --preset normal >&2
app=build/Sources/app/quillomet
if [ ! -x "$app" ]; then
  echo "The application is not built yet." >&2
  exit 1
fi
# Without a file, the sample tree that ships with the program.
if [ $# -eq 0 ]; then
  set -- "$PWD/Resources/sample/Sample Family.gramps"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "$@"
fi
exec "$app" "$@"
