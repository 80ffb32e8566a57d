#!/usr/bin/env bash
# Sets up the machine, builds VARNOK.exe (an up-to-date build is used as it is) and runs it
# under Wine. Prints the admin page's address once VARNOK serves it, and how to stop. When
# VARNOK ends, or on Ctrl-C, it ends VARNOK, the Wine server of the prefix it used (and so every
# program of that prefix) and the virtual display it started; a display of your own is left
# alone.
#   scripts/run.sh [VARNOK's arguments, e.g. --dev-web]
# Environment, each optional:
#   DISPLAY      a display of your own for the tray icon; without it a virtual one (Xvfb) is used
#   WINEPREFIX   the Wine prefix to run in (default: build/windows/run/prefix); it is set up for
#                VARNOK when it is new, and gets the font links that Korean menus need
#   VARNOK_DIST  the folder of the VARNOK.exe to run (default: build/windows/dist); its
#                config.json and varnok.json are kept there
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

absolute() {  # absolute PATH: PATH as seen from where the script was started
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$caller" "$1" ;;
  esac
}
prefix=$(absolute "${WINEPREFIX:-$root/build/windows/run/prefix}")
dist=$(absolute "${VARNOK_DIST:-$root/build/windows/dist}")

scripts/setup.sh
# A build tree that is configured already (the test command's, for one) is built as it is:
# nothing is done when it is up to date, and its settings stay. Only a missing one is
# configured, as the test command configures it.
[ -f build/windows/build.ninja ] || cmake --preset windows
cmake --build --preset windows --target VARNOK ProcessEvent
if [ ! -f "$dist/VARNOK.exe" ]; then
  echo "run: no VARNOK.exe in $dist" >&2
  exit 1
fi
# A first run gets the settings that the installer and the zip ship; later runs keep yours.
[ -e "$dist/config.json" ] || cp res/first-config.json "$dist/config.json"

# What this run keeps for itself: the trace, VARNOK's output, the virtual display's files.
run=$(mktemp -d "${TMPDIR:-/tmp}/varnok-run.XXXXXX")
trace=$run/trace.jsonl log=$run/output.log
varnok='' own_display='' prefix_used=''

stop_all() {
  local status=$?
  # A second Ctrl-C, or a terminal gone, does not cut the clean-up short; every step of it is
  # bounded.
  set +e
  trap '' INT TERM HUP
  trap - EXIT
  if [ -n "$varnok" ] && kill -0 "$varnok" 2>/dev/null; then
    echo "Ending VARNOK ..."
    # In order first (as "종료" without its question), then by force.
    timeout 20 wine "$dist/VARNOK.exe" --quit >/dev/null 2>&1 </dev/null || true
    for _ in $(seq 50); do
      kill -0 "$varnok" 2>/dev/null || break
      sleep 0.1
    done
    kill "$varnok" 2>/dev/null || true
  fi
  if grep -qs '"event":"second-start"' "$trace"; then
    # Another VARNOK runs in this prefix (started before this run): it keeps its Wine server.
    echo "VARNOK already ran in $prefix; it was left running."
  elif [ -n "$prefix_used" ]; then
    timeout 30 wineserver -k >/dev/null 2>&1 </dev/null || true
    timeout 30 wineserver -w >/dev/null 2>&1 </dev/null || true
  fi
  [ -z "$own_display" ] || scripts/wine-env.sh stop-display "$run" >/dev/null 2>&1 || true
  rm -rf "$run"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
if [ -z "${DISPLAY:-}" ]; then
  own_display=1
  # In a session of its own, so that a Ctrl-C here reaches this script alone, which then ends
  # VARNOK in order before the display.
  setsid -w scripts/wine-env.sh display "$run" >/dev/null </dev/null
  DISPLAY=$(cat "$run/display")
  export DISPLAY
  echo "VARNOK runs on the virtual display $DISPLAY (for a screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
elif ! xdpyinfo >/dev/null 2>&1 </dev/null; then
  echo "run: the display $DISPLAY cannot be reached (unset DISPLAY to use a virtual one)" >&2
  exit 1
fi

prefix_used=1
if ! scripts/wine-env.sh prefix "$prefix" "$run/prefix.log" >/dev/null; then
  cat "$run/prefix.log" >&2 || true
  exit 1
fi

# VARNOK and the Wine programs that it starts write to a file (a pipe could be held open by
# Wine's helper processes), which is shown here as it grows. They run in a session of their
# own, so that a Ctrl-C here does not reach them before the orderly end.
: >"$log"
VARNOK_TRACE=$trace setsid wine "$dist/VARNOK.exe" "$@" >"$log" 2>&1 </dev/null &
varnok=$!
# From here a closed output (run.sh | tee, then Ctrl-C, which ends tee too) makes writes fail
# instead of ending this script before it has ended what it started.
trap '' PIPE

# The port is in the trace's "started" line.
trace_port() { sed -n '/"event":"started"/{s/.*"port":"\([0-9]*\)".*/\1/p;q}' "$trace" 2>/dev/null || true; }

# Prints what VARNOK and its programs wrote since the last call; false when nothing.
shown=0
relay() {
  local size chunk
  size=$(stat -c %s "$log" 2>/dev/null) || return 1
  [ "$size" -gt "$shown" ] || return 1
  chunk=$(tail -c "+$((shown + 1))" "$log" 2>/dev/null | head -c "$((size - shown))") || true
  shown=$size
  [ -n "$chunk" ] || return 1
  printf '%s\n' "$chunk"
}

announce() {  # announce URL: the address, framed, then as the last line
  local rule='=================================================================='
  echo "$rule"
  echo "  VARNOK runs. Its admin page:  $1"
  if [ "$(id -u)" = 0 ]; then
    echo "  Open it in your browser: under Wine as root, VARNOK cannot open a browser of"
    echo "  this machine (the tray menu's \"관리페이지 열기\" fails too)."
  else
    echo "  Open it in your browser, or with the tray menu's \"관리페이지 열기\"."
  fi
  echo "  To stop: press Ctrl-C here, or choose \"종료\" in the tray icon's menu."
  echo "$rule"
  echo "Admin page: $1"
}

port='' url='' framed='' began=$SECONDS ported_at='' quiet_since=$SECONDS waited_long=''
while kill -0 "$varnok" 2>/dev/null; do
  if relay; then
    quiet_since=$SECONDS
    # Whatever Wine or a browser said, the address stays the last line.
    [ -z "$framed" ] || echo "Admin page: $url"
  fi
  if [ -z "$port" ]; then
    port=$(trace_port)
    if [ -n "$port" ]; then
      url=http://127.0.0.1:$port/ ported_at=$SECONDS
    elif [ -z "$waited_long" ] && [ $((SECONDS - began)) -ge 120 ]; then
      waited_long=1
      echo "VARNOK has not said its port after 120 s; a message box may wait on display $DISPLAY."
    fi
  fi
  # The frame once start-up is over: the tray icon shows and its output has settled (a first
  # start opens the page in a browser, which may complain), or after 20 s in any case.
  if [ -n "$port" ] && [ -z "$framed" ]; then
    if { grep -qs '"event":"tray-shown"' "$trace" && [ $((SECONDS - quiet_since)) -ge 2 ]; } ||
      [ $((SECONDS - ported_at)) -ge 20 ]; then
      announce "$url"
      framed=1
    fi
  fi
  sleep 0.5
done
relay || true
status=0
wait "$varnok" || status=$?
varnok=
echo "VARNOK ended with status $status."
exit "$status"
