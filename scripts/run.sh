#!/usr/bin/env bash
# Sets up the machine, builds VARNOK.exe and runs it under Wine. Without a display of your
# own it runs on a virtual one (Xvfb) and prints how to look at it. Prints the admin page's
# address once VARNOK serves it, and how to stop. When VARNOK ends, or on Ctrl-C, it ends the
# Wine server and the virtual display that it started.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset windows -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_BENCH=OFF
cmake --build --preset windows --target VARNOK ProcessEvent

dist=build/windows/dist
# A first run gets the settings that the installer and the zip ship; later runs keep yours.
[ -e "$dist/config.json" ] || cp res/first-config.json "$dist/config.json"

winedir=build/windows/wine
own_display=
if [ -z "${DISPLAY:-}" ]; then
  scripts/wine-env.sh start "$winedir" >/dev/null
  export DISPLAY=$(cat "$winedir/display")
  own_display=1
  echo "VARNOK runs on the virtual display $DISPLAY (for a screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
else
  mkdir -p "$winedir/prefix"
fi
export WINEPREFIX=$PWD/$winedir/prefix WINEDEBUG=${WINEDEBUG:--all}
trace=$PWD/build/windows/run-trace.jsonl
rm -f "$trace"

varnok=
stop_all() {
  trap - INT TERM EXIT
  if [ -n "$varnok" ] && kill -0 "$varnok" 2>/dev/null; then
    echo "Ending VARNOK ..."
    # In order first (as "종료" without its question), then by force.
    timeout 15 wine "$dist/VARNOK.exe" --quit >/dev/null 2>&1 </dev/null || true
    kill "$varnok" 2>/dev/null || true
  fi
  if [ -n "$own_display" ]; then
    scripts/wine-env.sh stop "$winedir" >/dev/null 2>&1 || true
  else
    wineserver -k >/dev/null 2>&1 </dev/null || true
  fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM

VARNOK_TRACE=$trace wine "$dist/VARNOK.exe" "$@" </dev/null &
varnok=$!

# The port is in the trace's "started" line.
port=
for _ in $(seq 600); do
  port=$(sed -n 's/.*"event":"started","port":"\([0-9]*\)".*/\1/p' "$trace" 2>/dev/null | head -1)
  [ -n "$port" ] && break
  kill -0 "$varnok" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$port" ]; then
  echo "Admin page: http://127.0.0.1:$port/  (the tray menu's \"관리페이지 열기\" opens it too)"
fi
echo "To stop: press Ctrl-C here, or choose \"종료\" in the tray icon's menu."
status=0
wait "$varnok" || status=$?
varnok=
exit "$status"
