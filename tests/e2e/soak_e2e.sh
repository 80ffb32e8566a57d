#!/usr/bin/env bash
# A long run of typical use of VARNOK.exe under Wine, with its real ProcessEvent.dll: the
# admin page's list refresh every 3 s, a browser window that shows a profile's site opening
# and closing every 10 s, and a stop and a start pass over all profiles every minute. Prints
# the program's resident size and thread count every minute, then checks that the resident
# size grew by no more than 1 MiB after the first 5 minutes. Not part of the test suite (it
# takes MINUTES, 30 by default):
#   soak_e2e.sh DIST_DIR PNG_FILE WINE_DIR TEST_BIN_DIR [MINUTES]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") bin=$(abs "$4") minutes=${5:-30}
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-soak-e2e.XXXXXX)
svc=VarnokSoakSvc
cleanup() {
  kill $(jobs -p) 2>/dev/null
  end_images VARNOK.exe chrome.exe vsplug.exe
  remove_test_service "$svc"
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
MiB() { echo "$(($1 / 1024)).$(($1 % 1024 * 10 / 1024)) MiB"; }

app=$work/app
mkdir -p "$app/www" "$work/vendor" "$work/browser"
install_app "$app" "$dist" "$png"
cp "$bin/varnok_test_service.exe" "$work/vendor/vssvc.exe"
cp "$bin/varnok_test_plugin.exe" "$work/vendor/vsplug.exe"
cp "$bin/varnok_test_browser.exe" "$work/browser/chrome.exe"
add_test_service "$svc" "$work/vendor/vssvc.exe"
settings_json DetectWeb=true UseWinNoti=true >"$app/config.json"
plug=$(json_escape "$(winpath "$work/vendor/vsplug.exe") -tray")
printf '{"Targets":[{"SiteName":"vsoak","Process":[{"ProcessId":0,"Name":"vsplug.exe","CommandLine":"%s","Status":"","Description":""}],"Service":[{"ProcessId":0,"AcceptStop":true,"Name":"%s","Caption":"","PathName":"","State":"","Description":""}],"NsService":[]}]}' \
  "$plug" "$svc" >"$app/varnok.json"

trace=$work/trace.log
(cd "$work" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null
 echo $? >"$work/varnok.status") &
check "program starts" wait_for 90 grep -qs '"event":"tray-shown"' "$trace"
port=$(trace_port "$trace")
base=http://127.0.0.1:$port
session=$work/token
api_session "$base" "$session"
check "the page hands out its token" test -s "$session"
program_pid=$(pgrep -f -- "$(basename "$work").app.VARNOK.exe" | head -1)
rss() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$program_pid/status"; }
threads() { sed -n 's/^Threads:[[:space:]]*//p' "/proc/$program_pid/status"; }

end=$((SECONDS + minutes * 60))
refresh() { while [ $SECONDS -lt $end ]; do api_get "$session" "$base/getTargetList?_=$SECONDS" -o /dev/null -w '%{http_code}\n' >>"$work/refresh.codes"; sleep 3; done; }
browse() {
  local i=0
  while [ $SECONDS -lt $end ]; do
    i=$((i + 1))
    : >"$work/browser/control-$i.txt"
    (wine "$work/browser/chrome.exe" --title "vsoak $i - Chrome" \
       --control "$(winpath "$work/browser/control-$i.txt")" >/dev/null 2>&1 </dev/null) &
    sleep 5
    echo exit >>"$work/browser/control-$i.txt"
    sleep 5
    rm -f "$work/browser/control-$((i - 1)).txt"
  done
}
passes() {
  while [ $SECONDS -lt $end ]; do
    sleep 60
    api_get "$session" "$base/allStopAndStart?cmd=stop" -m 120 -o /dev/null -w '%{http_code}\n' >>"$work/pass.codes"
    api_get "$session" "$base/allStopAndStart?cmd=start" -m 120 -o /dev/null -w '%{http_code}\n' >>"$work/pass.codes"
  done
}
refresh &
load=($!)
browse &
load+=($!)
passes &
load+=($!)
samples=()
for m in $(seq "$minutes"); do
  sleep 60
  samples+=("$(rss)")
  echo "figures: minute $m: resident $(MiB "${samples[-1]}"), $(threads) threads"
done
wait "${load[@]}"  # not the program, which runs on
answered() { grep -c . "$1" 2>/dev/null || echo 0; }
refused() { grep -vc '^200$' "$1" 2>/dev/null || echo 0; }
echo "figures: $(answered "$work/refresh.codes") list refreshes ($(refused "$work/refresh.codes") not 200)," \
  "$(answered "$work/pass.codes") passes ($(refused "$work/pass.codes") not 200)," \
  "$(grep '"event":"browsers"' "$trace" 2>/dev/null | grep -c '"op":"add"') windows registered," \
  "$(grep -c '"event":"notice"' "$trace" 2>/dev/null) notices (site detected or ended)"
check "every list refresh and pass was answered 200" test "$(refused "$work/refresh.codes")$(refused "$work/pass.codes")" = 00
check "the program is still serving" test "$(api_get "$session" "$base/getVersion")" = 0.8
if [ "$minutes" -gt 5 ]; then
  growth=$((samples[-1] - samples[4]))
  echo "figures: growth after minute 5: $growth KiB"
  check "no growth beyond 1 MiB after the first 5 minutes" test "$growth" -le 1024
fi
api_get "$session" "$base/shutdown" -o /dev/null
finish
