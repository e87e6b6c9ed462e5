#!/usr/bin/env bash
# Takes the README's pictures of the window (docs/screenshots/) under Xvfb: a 1366x768 laptop,
# a 1920x1080 screen with the window maximised, and a 3840x2160 screen at scale 2, in Chinese
# and English; sixteen channels in the trend panel at the window's own size and maximised on
# 1920x1080, and the status bar after a link loss (English). Needs build/bin/window_shots
# (cmake --build build --target window_shots).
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
