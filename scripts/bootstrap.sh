#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then configures and builds.
# PACKAGES holds real package names only: a name that another package merely provides is never
# reported installed, and would send every run back to apt-get.
# The configure step runs every time, so options changed since the last run apply.
# Usage: scripts/bootstrap.sh --preset NAME [extra cmake args...]   (a preset of CMakePresets.json:
#                                                                   normal, sanitize or release)
#        scripts/bootstrap.sh [build-dir [extra cmake args...]]   (Ninja, in build-dir; default build)
#        scripts/bootstrap.sh --missing   (lists the packages still to install, and does nothing else)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libicu-dev zlib1g-dev libpugixml-dev nlohmann-json3-dev libsodium-dev libarchive-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  unzip xvfb xauth libxml2-utils poppler-utils openssl python3
  nodejs chromium
)

missing=()
# The browser tests need npm, which some builds of nodejs bring along and Debian's does not.
command -v npm >/dev/null || missing+=(npm)
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${1:-}" = "--missing" ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages and not root: install them with apt-get first." >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ccache (when present) may reuse objects between checkouts of the project on this machine.
export CCACHE_BASEDIR="$PWD"

if [ "${1:-}" = "--preset" ]; then
  [ $# -ge 2 ] || { echo "--preset needs a name (normal, sanitize or release)" >&2; exit 2; }
  preset="$2"
  shift 2
  cmake --preset "$preset" "$@"
  cmake --build --preset "$preset" --parallel "$(nproc)"
else
  build_dir="${1:-build}"
  shift || true
  cmake -S . -B "$build_dir" -G Ninja "$@"
  cmake --build "$build_dir" --parallel "$(nproc)"
fi
