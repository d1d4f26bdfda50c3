#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: the normal build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer (the presets "normal" and "sanitize" of
# CMakePresets.json, which also hold the tests' environment and time limits).
set -euo pipefail
cd "$(dirname "$0")"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

scripts/bootstrap.sh --preset normal
ctest --preset normal --parallel "$jobs"

scripts/bootstrap.sh --preset sanitize
ctest --preset sanitize --parallel "$jobs"
