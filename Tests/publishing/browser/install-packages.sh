#!/usr/bin/env bash
# Installs the Node packages of this folder (npm ci) when they are missing or out of date, one
# install at a time. The browser is never downloaded: the tests drive Debian's Chromium.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(
  flock 9
  stamp="$here/node_modules/.installed-package-lock.json"
  if ! cmp -s "$here/package-lock.json" "$stamp"; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/package-lock.json" "$stamp"
  fi
) 9>"$here/.npm-install.lock"
