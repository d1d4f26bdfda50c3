#!/usr/bin/env bash
# Runs the browser tests of the website page in Debian's Chromium.
# Usage: run-browser-tests.sh WEBSITE_PAGE_PROGRAM SCREENSHOT_FOLDER
# Installs the Node packages of this folder (npm ci) when they are missing or out of date; the
# browser is never downloaded: playwright-core drives /usr/bin/chromium (or $CHROMIUM_PATH).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export WEBSITE_PAGE_TOOL="$1"
export WEBSITE_ARTEFACTS="$2"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
export CHROMIUM_PATH="${CHROMIUM_PATH:-/usr/bin/chromium}"

for program in node npm "$CHROMIUM_PATH"; do
  if ! command -v "$program" >/dev/null; then
    echo "run-browser-tests: $program is missing (scripts/bootstrap.sh installs it)" >&2
    exit 1
  fi
done

"$here/install-packages.sh"

rm -rf "$WEBSITE_ARTEFACTS"
mkdir -p "$WEBSITE_ARTEFACTS"
cd "$here"
exec node --test chart.test.mjs progressive.test.mjs safety.test.mjs themes.test.mjs
