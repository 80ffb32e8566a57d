#!/usr/bin/env bash
# VARNOK.exe under Wine against a page of another loopback origin in headless Chromium that
# sends it a cross-origin fetch with a 70,000-byte header name (cross_origin.mjs). Prints one
# line per check and "N passed, M failed".
#   cross_origin.sh DIST_DIR WINE_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib.sh"
dist=$(abs "$1") winedir=$(abs "$2")
root=$(cd "$here/../.." && pwd)
[ -d "$root/node_modules/playwright-core" ] || { echo "cross_origin: run scripts/setup.sh first"; exit 1; }
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-cross-origin.XXXXXX)
cleanup() {
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

app=$work/app
mkdir -p "$app/www"
cp "$dist/VARNOK.exe" "$dist/ProcessEvent.dll" "$app/"
settings_json >"$app/config.json"
printf '{"Targets":[]}' >"$app/varnok.json"
trace=$work/trace.log
(cd "$work" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null
 echo $? >"$work/varnok.status") &
if ! wait_for 90 grep -qs '"event":"started"' "$trace"; then
  echo "FAIL program starts"
  echo "0 passed, 1 failed"
  exit 1
fi
port=$(trace_port "$trace")
wait_for 30 curl -s -o /dev/null "http://127.0.0.1:$port/"
node "$here/cross_origin.mjs" --target "http://127.0.0.1:$port/" --status "$work/varnok.status" </dev/null
