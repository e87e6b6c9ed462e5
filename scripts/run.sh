#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool with the built-in simulated instrument.
# Without a display it says so and shows the same job headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh qm724 qm724-sim qm724ctl
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: showing the same job headless, with the command-line tool against the simulated instrument."
  port=18724
  build/bin/qm724-sim --tcp "127.0.0.1:$port" &
  sim=$!
  trap 'kill $sim 2>/dev/null || true' EXIT
  sleep 1
  ctl() { echo "\$ qm724ctl --tcp 127.0.0.1:$port $*"; build/bin/qm724ctl --tcp "127.0.0.1:$port" "$@"; }
  ctl info
  ctl output 1 10V 2.5
  ctl read 7 "±10V"
  ctl net get
  exit 0
fi
exec build/bin/qm724 --demo "$@"
