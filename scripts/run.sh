#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool with the built-in simulated instrument.
# Without a display it says so and shows the same job headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: showing the same job headless (command-line tool against the simulated instrument)."
  if [ -x build/bin/qm724ctl ]; then
    build/bin/qm724ctl --sim info
    build/bin/qm724ctl --sim output 1 10V 2.5
    build/bin/qm724ctl --sim read 7 "±10V"
  else
    echo "The command-line tool is not built yet; starting the simulated instrument on 127.0.0.1:18080 for 5 s."
    timeout 5 build/bin/qm724-sim --tcp 127.0.0.1:18080 || true
  fi
  exit 0
fi
exec build/bin/qm724 --demo "$@"
