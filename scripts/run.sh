#!/usr/bin/env bash
# Sets up the machine, builds VARNOK.exe and runs it under Wine. Without a display of your
# own it runs on a virtual one (Xvfb) and prints how to look at it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset windows -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_BENCH=OFF
cmake --build --preset windows --target VARNOK ProcessEvent

winedir=build/windows/wine
if [ -z "${DISPLAY:-}" ]; then
  scripts/wine-env.sh start "$winedir"
  export DISPLAY=$(cat "$winedir/display")
  echo "VARNOK runs on the virtual display $DISPLAY (for a screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
else
  mkdir -p "$winedir/prefix"
fi
export WINEPREFIX=$PWD/$winedir/prefix WINEDEBUG=${WINEDEBUG:--all}
exec wine build/windows/dist/VARNOK.exe "$@"
