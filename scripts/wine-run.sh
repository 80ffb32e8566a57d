#!/usr/bin/env bash
# Runs a Windows program of the build tree under Wine, in that tree's prefix and display
# (see wine-env.sh), or in the environment that VARNOK_WINE_DIR names (a test's own, see
# wine-test-env.sh). Output goes through a file, because Wine's helper processes inherit the
# first command's output and would keep a pipe open. Exit status is the program's.
set -u
exe=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${VARNOK_WINE_DIR:-}" ]; then
  w=$VARNOK_WINE_DIR
else
  d=$(cd "$(dirname "$exe")" && pwd)
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  if [ ! -f "$d/CMakeCache.txt" ]; then
    echo "wine-run: $exe is not inside a build tree" >&2
    exit 2
  fi
  w=$d/wine
fi
"$here/wine-env.sh" start "$w" >/dev/null || exit 1
export WINEPREFIX=$w/prefix WINEDEBUG=${WINEDEBUG:--all} DISPLAY=$(cat "$w/display")
out=$(mktemp)
wine "$exe" "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
