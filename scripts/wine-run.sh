#!/usr/bin/env bash
# Runs a Windows program of the build tree under Wine, in that tree's prefix and display
# (see wine-env.sh). Output goes through a file, because Wine's helper processes inherit the
# first command's output and would keep a pipe open. Exit status is the program's.
set -u
exe=$1
shift
d=$(cd "$(dirname "$exe")" && pwd)
while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
if [ ! -f "$d/CMakeCache.txt" ]; then
  echo "wine-run: $exe is not inside a build tree" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$d/wine/display" ] && [ -f "$d/wine/prefix/system.reg" ] || "$here/wine-env.sh" start "$d/wine" >/dev/null
export WINEPREFIX=$d/wine/prefix WINEDEBUG=${WINEDEBUG:--all} DISPLAY=$(cat "$d/wine/display")
out=$(mktemp)
wine "$exe" "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
