#!/usr/bin/env bash
# Installs what is missing, builds the three programs and their manual pages, and makes the
# Debian package build/qm724_<version>_<arch>.deb. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh qm724 qm724-sim qm724ctl qm724_manpages
cd build
rm -f qm724_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; echo "package: cpack failed" >&2; exit 1; }
deb=$(ls qm724_*.deb)
echo "$PWD/$deb"
