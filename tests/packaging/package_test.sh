#!/usr/bin/env bash
# package_test.sh CHECK BUILD_DIR VERSION
#   versions        every program in BUILD_DIR/bin answers --version with "NAME VERSION"
#   metadata        the desktop entry, the metainfo and the manual pages are valid and complete
#   deb_contents    the package holds what an installed tool needs, with the right control data
#   deb_fresh_root  the package unpacked into an empty folder runs from there
# Exit 0 passed, 1 failed, 77 skipped (with the reason on standard error).
set -uo pipefail
check=$1 build=$2 version=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
programs=(qm724 qm724-sim qm724ctl)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*" >&2; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run QM724_DESKTOP_DIR=$tmp/desktop
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$QM724_DESKTOP_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Each program in folder $1 reports exactly "NAME VERSION".
expect_versions() {
  local dir=$1 p out
  for p in "${programs[@]}"; do
    out=$("$dir/$p" --version 2>&1) || fail "$dir/$p --version exited with $?: $out"
    [ "$out" = "$p $version" ] || fail "$dir/$p --version says \"$out\", expected \"$p $version\""
  done
}

# The package, when there is one as new as the programs; otherwise the check is skipped.
current_deb() {
  local arch deb p
  arch=$(dpkg --print-architecture)
  deb=$build/qm724_${version}_${arch}.deb
  [ -f "$deb" ] || skip "no package $deb: make it with scripts/package.sh (scripts/test.sh does)"
  for p in "${programs[@]}"; do
    [ "$deb" -nt "$build/bin/$p" ] ||
      skip "$deb is older than $build/bin/$p: make it again with scripts/package.sh"
  done
  echo "$deb"
}

case $check in
versions)
  expect_versions "$build/bin"
  ;;

metadata)
  command -v desktop-file-validate >/dev/null || skip "desktop-file-validate missing (apt install desktop-file-utils)"
  command -v appstreamcli >/dev/null || skip "appstreamcli missing (apt install appstream)"
  desktop=$src/packaging/com.example.qm724.desktop
  out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop entry: $out"
  for key in Exec=qm724 Icon=qm724 Type=Application; do
    grep -qx "$key" "$desktop" || fail "desktop entry lacks $key"
  done
  metainfo=$build/packaging/com.example.qm724.metainfo.xml
  out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "metainfo: $out"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
  for p in "${programs[@]}"; do
    page=$build/packaging/man/$p.1.gz
    [ -f "$page" ] || { fail "no manual page $page"; continue; }
    text=$(zcat "$page")
    grep -q "^\.TH ${p^^} \"1\" .* \"$p $version\"" <<<"$text" || fail "$p.1: title line lacks \"$p $version\""
    for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
      grep -q "^\.SH \"\?$section" <<<"$text" || fail "$p.1 has no $section section"
    done
    # Made from --help: the options are there, and text outside ASCII came through whole.
    grep -q -- '\\-\\-help' <<<"$text" || fail "$p.1 does not list --help"
    grep -q '??' <<<"$text" && fail "$p.1 has characters lost to the locale (\"??\")"
    if command -v man >/dev/null; then
      rendered=$(MANWIDTH=100 man -l "$page" 2>&1) || fail "$p.1 does not render: $rendered"
    fi
  done
  zcat "$build/packaging/man/qm724.1.gz" | grep -q '联机' || fail "qm724.1 lost the window's Chinese text"
  ;;

deb_contents)
  deb=$(current_deb) || exit $?
  long_listing=$(dpkg-deb -c "$deb")
  listing=$(awk '{print $6}' <<<"$long_listing" | sed 's|^\./|/|')
  expected=(/usr/bin/qm724 /usr/bin/qm724-sim /usr/bin/qm724ctl
            /usr/lib/udev/rules.d/70-qm724.rules
            /usr/share/applications/com.example.qm724.desktop
            /usr/share/metainfo/com.example.qm724.metainfo.xml
            /usr/share/icons/hicolor/scalable/apps/qm724.svg
            /usr/share/doc/qm724/scpi.md
            /usr/lib/python3/dist-packages/qm724.py)
  for size in 16 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/qm724.png")
  done
  for p in "${programs[@]}"; do expected+=("/usr/share/man/man1/$p.1.gz"); done
  for f in "${expected[@]}"; do
    grep -qx "$f" <<<"$listing" || fail "package lacks $f"
  done
  # Nothing from the build leaks in: no tests, benchmarks, headers or static libraries.
  stray=$(grep -E '(_tests?|bench_[a-z_]+|\.h|\.a|\.cmake)$' <<<"$listing")
  [ -z "$stray" ] || fail "package holds build files: $stray"
  for p in "${programs[@]}"; do
    grep -q "^-rwxr-xr-x root/root .* \./usr/bin/$p\$" <<<"$long_listing" || fail "/usr/bin/$p is not an executable owned by root"
  done

  [ "$(dpkg-deb -f "$deb" Package)" = qm724 ] || fail "Package is not qm724"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong Architecture"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libqt6core6 libqt6widgets6 libqt6network6 libqt6serialport6 libhidapi-hidraw0 libc6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib (from the shared libraries): $depends"
  done

  # The maintainer scripts reload udev only where it runs, and never fail the install.
  dpkg-deb -e "$deb" "$tmp/control"
  for script in postinst postrm; do
    f=$tmp/control/$script
    [ -x "$f" ] || { fail "no executable $script"; continue; }
    sh -n "$f" || fail "$script is not valid sh"
    grep -q 'udevadm control --reload-rules' "$f" || fail "$script does not reload udev's rules"
    # Where udev is absent (as in a container) the script succeeds quietly.
    mkdir -p "$tmp/nobin"
    out=$(PATH=$tmp/nobin /bin/sh "$f" configure 2>&1) || fail "$script fails without udev: $out"
  done
  ;;

deb_fresh_root)
  deb=$(current_deb) || exit $?
  root=$tmp/root
  dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; exit 1; }
  for p in "${programs[@]}"; do
    missing=$(ldd "$root/usr/bin/$p" | grep 'not found')
    [ -z "$missing" ] || fail "$p needs libraries the system lacks: $missing"
  done
  expect_versions "$root/usr/bin"
  "$root/usr/bin/qm724ctl" --sim info >"$tmp/info.txt" 2>&1 || fail "qm724ctl --sim info from the package: $(cat "$tmp/info.txt")"
  # serve's help names its reference, which the package holds; the Python module imports.
  "$root/usr/bin/qm724ctl" serve --help 2>&1 | grep -q /usr/share/doc/qm724/scpi.md ||
    fail "qm724ctl serve --help does not name /usr/share/doc/qm724/scpi.md"
  [ -s "$root/usr/share/doc/qm724/scpi.md" ] || fail "the package has no /usr/share/doc/qm724/scpi.md"
  out=$(cd "$tmp" && PYTHONPATH=$root/usr/lib/python3/dist-packages python3 -c 'import qm724; print(qm724.QM724.__name__)' 2>&1)
  [ "$out" = QM724 ] || fail "import qm724 from the package: $out"
  # The window with the built-in simulated instrument starts and keeps running until stopped.
  timeout 5 "$root/usr/bin/qm724" --demo >"$tmp/demo.txt" 2>&1
  rc=$?
  [ $rc -eq 124 ] || fail "qm724 --demo from the package ended by itself with $rc: $(cat "$tmp/demo.txt")"
  ;;

*)
  echo "unknown check $check"; exit 2 ;;
esac

[ $failures -eq 0 ] && echo "PASS: $check" || exit 1
