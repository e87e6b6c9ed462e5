#!/usr/bin/env bash
# Installs the Debian 12 packages this project needs, only when something is missing.
# Safe to run again: it does nothing when everything is there.
set -euo pipefail

PKGS=(cmake ninja-build g++ pkg-config
      qt6-base-dev qt6-serialport-dev libhidapi-dev libudev-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth fonts-noto-cjk libgl-dev libxkbcommon-dev socat
      qt6-translations-l10n qt6-l10n-tools qt6-tools-dev libqcustomplot-dev
      dpkg-dev help2man appstream desktop-file-utils
      python3-pyvisa python3-pyvisa-py)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
