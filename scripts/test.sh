#!/usr/bin/env bash
# Installs what is missing, builds, makes the Debian package (a few seconds once built; the
# package tests check it), and runs every test (headless).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/package.sh >/dev/null
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
