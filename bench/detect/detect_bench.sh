#!/usr/bin/env bash
# Detection latency under Wine: VARNOK.exe with its real ProcessEvent.dll and 200 profiles
# (site001 .. site200, nothing to start), and detect_bench.exe copied as chrome.exe, which
# changes its window's title to one site after another at random moments and times each
# change until VARNOK's site notice (the start of the start pass).
#   detect_bench.sh BUILD_DIR [TRIALS]     (BUILD_DIR built with the windows preset; TRIALS
#                                           at most 199, default 100: about 2.5 s a trial)
# Uses BUILD_DIR/wine (started if needed, left running). Stops the two programs it started.
set -u
if [ $# -lt 1 ] || [ ! -f "$1/dist/VARNOK.exe" ] || [ ! -f "$1/bench/detect_bench.exe" ]; then
  echo "usage: detect_bench.sh BUILD_DIR [TRIALS]  (build the windows preset first)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
trials=${2:-100}
if [ "$trials" -gt 199 ]; then trials=199; fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/tests/e2e/lib.sh"
wine_session "$build/wine" || exit 1

work=$(mktemp -d /tmp/varnok-detect-bench.XXXXXX)
cleanup() {
  [ -n "${varnok_pid:-}" ] && kill "$varnok_pid" 2>/dev/null
  end_images VARNOK.exe chrome.exe
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/app/www" "$work/browser"
cp "$build/dist/VARNOK.exe" "$build/dist/ProcessEvent.dll" "$work/app/"
cp "$build/bench/detect_bench.exe" "$work/browser/chrome.exe"
settings_json DetectWeb=true UseWinNoti=true >"$work/app/config.json"
{
  printf '{"Targets":['
  for i in $(seq 1 200); do
    [ "$i" -gt 1 ] && printf ','
    printf '{"SiteName":"site%03d","Process":[],"Service":[],"NsService":[]}' "$i"
  done
  printf ']}'
} >"$work/app/varnok.json"

trace=$work/trace.log
(cd "$work/app" && VARNOK_TRACE=$trace exec wine "$work/app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null) &
varnok_pid=$!
for _ in $(seq 300); do
  grep -q '"event":"tray-shown"' "$trace" 2>/dev/null && break
  sleep 0.2
done
if ! grep -q '"event":"tray-shown"' "$trace" 2>/dev/null; then
  echo "detect_bench: VARNOK did not start" >&2
  exit 1
fi
tracewin=$(winpath "$trace")
timeout $((60 + trials * 3)) wine "$work/browser/chrome.exe" --trace "$tracewin" --trials "$trials" \
  >"$work/bench.out" 2>&1 </dev/null
rc=$?
cat "$work/bench.out"
exit $rc
