#!/usr/bin/env bash
# Browser window tracking under Wine, two figures:
#  1. window closed → stop pass: VARNOK.exe with its real ProcessEvent.dll and one profile
#     (vbench, nothing to stop), and close_bench.exe copied as chrome.exe, which opens a window
#     with the site, waits for its detection, closes it and times until VARNOK's site-ended
#     notice (the start of the stop pass);
#  2. the component's processor time while window_storm.exe creates and destroys top-level
#     windows (1,000 a second for 30 s), beside the same storm without the component, and the
#     component idle; with the processor time of the storm and of the wineserver, which does
#     the cross-process work of window queries under Wine.
#   browser_bench.sh BUILD_DIR [TRIALS] [STORM_SECONDS] [RATE]
#     (BUILD_DIR built with the windows preset; defaults 50 trials, 30 s, 1000 a second)
# Uses BUILD_DIR/wine (started if needed, left running). Stops the programs it started.
set -u
if [ $# -lt 1 ] || [ ! -f "$1/dist/VARNOK.exe" ] || [ ! -f "$1/bench/close_bench.exe" ]; then
  echo "usage: browser_bench.sh BUILD_DIR [TRIALS] [STORM_SECONDS] [RATE]  (build the windows preset first)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
trials=${2:-50} storm_s=${3:-30} rate=${4:-1000}
repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/tests/e2e/lib.sh"
wine_session "$build/wine" || exit 1

work=$(mktemp -d /tmp/varnok-browser-bench.XXXXXX)
cleanup() {
  [ -n "${varnok_pid:-}" ] && kill "$varnok_pid" 2>/dev/null
  end_images VARNOK.exe chrome.exe component_host.exe
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/app/www" "$work/browser"
cp "$build/dist/VARNOK.exe" "$build/dist/ProcessEvent.dll" "$work/app/"
cp "$build/bench/close_bench.exe" "$work/browser/chrome.exe"
settings_json DetectWeb=true UseWinNoti=true >"$work/app/config.json"
printf '{"Targets":[{"SiteName":"vbench","Process":[],"Service":[],"NsService":[]}]}' >"$work/app/varnok.json"

# ---- 1. window closed → stop pass (TRIALS 0 skips it)
rc=0
if [ "$trials" -gt 0 ]; then
  trace=$work/trace.log
  (cd "$work/app" && VARNOK_TRACE=$trace exec wine "$work/app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null) &
  varnok_pid=$!
  for _ in $(seq 300); do
    grep -q '"event":"tray-shown"' "$trace" 2>/dev/null && break
    sleep 0.2
  done
  if ! grep -q '"event":"tray-shown"' "$trace" 2>/dev/null; then
    echo "browser_bench: VARNOK did not start" >&2
    exit 1
  fi
  timeout $((60 + trials * 5)) wine "$work/browser/chrome.exe" --trace "$(winpath "$trace")" \
    --trials "$trials" >"$work/close.out" 2>&1 </dev/null
  rc=$?
  cat "$work/close.out"
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null
  kill "$varnok_pid" 2>/dev/null
  wait "$varnok_pid" 2>/dev/null
  varnok_pid=
fi

# ---- 2. the component under a window storm
ws_pid() { cat "$build/wine/wineserver.pid"; }  # this prefix's, kept alive by wine-env.sh
cpu_ms() {  # user+system time of a Linux process in ms
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15) * 1000 / hz }' "/proc/$1/stat"
}
host=$(winpath "$build/bench/component_host.exe")
dll=$(winpath "$build/dist/ProcessEvent.dll")
storm() {  # storm LABEL [HOST_ARGS...]: the storm, with a component host beside it unless none
  local label=$1
  shift
  local hostpid= ws before after
  if [ $# -gt 0 ]; then
    (wine "$host" "$dll" $((storm_s + 4)) "$@" >"$work/host.out" 2>&1 </dev/null) &
    hostpid=$!
    for _ in $(seq 100); do grep -q ready "$work/host.out" 2>/dev/null && break; sleep 0.1; done
  fi
  ws=$(ws_pid)
  before=$(cpu_ms "$ws")
  wine "$build/bench/window_storm.exe" --rate "$rate" --seconds "$storm_s" >"$work/storm.out" 2>&1 </dev/null
  after=$(cpu_ms "$ws")
  [ -n "$hostpid" ] && wait "$hostpid"
  echo "$label:"
  echo "  $(cat "$work/storm.out")"
  [ -n "$hostpid" ] && echo "  $(grep component "$work/host.out")"
  echo "  wineserver processor time during the storm: $((after - before)) ms"
}
storm "storm without the component"
storm "storm with the component loaded but not started" --no-init
storm "storm with the component running" --init
(wine "$host" "$dll" "$storm_s" >"$work/host.out" 2>&1 </dev/null)
echo "no storm, component running for $storm_s s:"
echo "  $(grep component "$work/host.out")"
exit $rc
