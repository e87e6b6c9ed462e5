#!/usr/bin/env bash
# Fails when the program waits in a nested event loop. Nothing under src/ may run one; under cli/
# only Session::await does (the one place where a command-line run waits for a result). Every
# command is a transaction on the device's queue that ends by itself: whoever waits for it
# connects to its finished() signal. Usage: check-no-nested-loops.sh [SOURCE_ROOT]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
pattern='waitProcessingEvents|QEventLoop|processEvents'
bad=0
while IFS= read -r hit; do
  echo "nested event loop: $hit"
  bad=1
done < <(grep -rnE "$pattern" src --include='*.h' --include='*.cpp' || true)
# cli/: only the body of Session::await in CtlSession.cpp.
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  if [ "$file" = "cli/CtlSession.cpp" ]; then
    # The function the line belongs to: the nearest definition above it.
    owner="$(head -n "$line" "$file" | grep -nE '^[A-Za-z].*\(.*\) (const )?\{$|^[A-Za-z].*\($' | tail -1 || true)"
    case "$owner" in *"Session::await("*) continue ;; esac
  fi
  if [ "$file" = "cli/CtlSession.cpp" ] && grep -q '^#include <QEventLoop>' <<<"${rest#*:}"; then continue; fi
  echo "nested event loop outside Session::await: $hit"
  bad=1
done < <(grep -rnE "$pattern" cli --include='*.h' --include='*.cpp' || true)
[ "$bad" = 0 ] && echo "no nested event loops"
exit "$bad"
