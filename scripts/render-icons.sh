#!/usr/bin/env bash
# Renders packaging/icons/qm724.svg into the PNG sizes desktops ask for. Run after changing the
# SVG and commit the PNGs with it (needs rsvg-convert: apt install librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" qm724.svg -o "qm724-$size.png"
done
