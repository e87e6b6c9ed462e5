#!/usr/bin/env bash
# Fails when an #include points the wrong way between the source folders. Every folder lists
# the folders it may include (itself always included); an include without a folder ("X.h") is
# the including file's own folder. Usage: check-includes.sh [SOURCE_ROOT]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

# folder (as it is named in includes) -> where it lives, and what it may include.
declare -A where=(
  [base]=src/base [device]=src/device [link]=src/link [simusb]=src/simusb
  [panel]=src/panel [recording]=src/recording [steps]=src/steps [netcfg]=src/netcfg [plot]=src/plot
  [shell]=src/shell [sim]=sim [cli]=cli [form]=src/form)
declare -A allowed=(
  [base]=""
  [device]="base"
  [link]="base device"
  [sim]=""
  [simusb]="base device link sim"
  [form]="base"
  [panel]="base device form"
  [recording]="base device form"
  [steps]="base device form"
  [netcfg]="base device form"
  [plot]="base device form"
  [shell]="base device link simusb panel recording steps netcfg plot form"
  [cli]="base device link sim")

bad=0
for folder in "${!where[@]}"; do
  dir="${where[$folder]}"
  [ -d "$dir" ] || continue
  # Each line: file:line:#include "target/File.h"
  while IFS= read -r hit; do
    target="$(sed -E 's/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]*)".*/\1/' <<<"$hit")"
    case "$target" in
    */*) to="${target%%/*}" ;;
    *) continue ;; # the file's own folder
    esac
    [ "$to" = "$folder" ] && continue
    [ -n "${where[$to]:-}" ] || continue # not one of ours (a generated or system header)
    if [[ " ${allowed[$folder]} " != *" $to "* ]]; then
      echo "wrong way: $folder -> $to in ${hit%%:#*}: $target"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$dir" --include='*.h' --include='*.cpp' || true)
done
# Two folders that include each other would need an arrow each way in the table above; the
# table has none, but say so if it ever gets one.
for a in "${!allowed[@]}"; do
  for b in ${allowed[$a]}; do
    if [[ " ${allowed[$b]:-} " == *" $a "* ]]; then
      echo "the allowed arrows run both ways between $a and $b"
      bad=1
    fi
  done
done
if [ "$bad" -ne 0 ]; then
  echo "includes must point downwards: base <- device <- link; device <- window parts <- shell;"
  echo "base <- form <- window parts, shell"
  echo "simusb -> link, sim; cli -> base, device, link, sim; sim includes only itself"
  exit 1
fi
echo "includes point downwards"
