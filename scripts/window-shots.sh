#!/usr/bin/env bash
# Takes the README's pictures of the window (docs/screenshots/) under Xvfb: a 1366x768 laptop,
# a 1920x1080 screen with the window maximised, and a 3840x2160 screen at scale 2, in Chinese
# and English; sixteen channels in the trend panel at the window's own size and maximised on
# 1920x1080, and the status bar after a link loss (English); then a minute of 16 channels at
# 2000 readings/s each (32 000/s), logged from the simulated instrument by qm724ctl and opened
# back, on the 1920x1080 screen. Needs build/bin/window_shots, qm724-sim and qm724ctl
# (cmake --build build --target window_shots qm724-sim qm724ctl).
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/screenshots
mkdir -p "$out"
shot() { # WxH scale name args...
  local screen=$1 scale=$2 name=$3
  shift 3
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 ${screen}x24" \
    build/bin/window_shots "$out/$name.png" "$@"
}
for lang in zh en; do
  flag=()
  [ "$lang" = en ] && flag=(--en)
  shot 1366x768 1 "window-1366x768-$lang" "${flag[@]}"
  shot 1920x1080 1 "window-1920x1080-$lang" --maximised "${flag[@]}"
  shot 3840x2160 2 "window-3840x2160-$lang" --maximised "${flag[@]}"
done
shot 1920x1080 1 "window-16ch-1920x1080-en" --sixteen --no-trace --en
shot 1920x1080 1 "window-16ch-1920x1080-maximised-en" --sixteen --maximised --en
shot 1920x1080 1 "window-link-lost-en" --no-trace --lost --en

# The opened log: 16 measuring channels streamed at 2000/s for 60 s into log files.
logs=$(mktemp -d)
sim_out=$(mktemp)
build/bin/qm724-sim --tcp 0 --layout 33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33 \
  --stream-rate 2000 >"$sim_out" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; rm -rf "$logs" "$sim_out"' EXIT
for _ in $(seq 50); do grep -q listening "$sim_out" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$sim_out")
channels=()
for n in $(seq 16); do channels+=("$n" "±10V"); done
build/bin/qm724ctl --tcp "127.0.0.1:$port" stream "${channels[@]}" --seconds 60 --log "$logs" >/dev/null
for lang in zh en; do
  flag=()
  [ "$lang" = en ] && flag=(--en)
  shot 1920x1080 1 "open-log-32000-per-s-$lang" --maximised "${flag[@]}" --open "$logs"/*.txt
done
