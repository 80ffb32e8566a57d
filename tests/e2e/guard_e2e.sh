#!/usr/bin/env bash
# End-to-end under Wine: a profile that lists the user's browser (the test plug-in copied as
# msedge.exe and running) and a service whose program lies in the Windows folder, beside an
# ordinary plug-in program and service. A stop pass ends and stops only the plug-in's own; a
# start pass starts only those; the site list, the capture's snapshot and the trace say what
# was left alone. Prints one line per check and "N passed, M failed".
#   guard_e2e.sh DIST_DIR PNG_FILE WINE_DIR TEST_BIN_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") bin=$(abs "$4")
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-guard-e2e.XXXXXX)
winsvc=VarnokGuardWinSvc plugsvc=VarnokGuardPlugSvc
winexe=$WINEPREFIX/drive_c/windows/vguardsvc.exe
cleanup() {
  end_images VARNOK.exe msedge.exe vgplug.exe
  remove_test_service "$winsvc"
  remove_test_service "$plugsvc"
  rm -f "$winexe"
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

has() { grep -qF -- "$2" "$1" 2>/dev/null; }
service_is() { wine sc query "$1" </dev/null 2>/dev/null | grep -q "$2"; }
# This run's own processes: other runs on the machine may have programs of the same names.
tag=$(basename "$work")
runs() { pgrep -f "$tag.*$1" >/dev/null; }
gone() { ! runs "$1"; }

app=$work/app
mkdir -p "$work/vendor" "$work/Edge"
install_app "$app" "$dist" "$png"
cp "$bin/varnok_test_plugin.exe" "$work/vendor/vgplug.exe"
cp "$bin/varnok_test_plugin.exe" "$work/Edge/msedge.exe"
cp "$bin/varnok_test_service.exe" "$work/vendor/vgsvc.exe"
cp "$bin/varnok_test_service.exe" "$winexe"
wine sc create "$winsvc" binPath= 'C:\windows\vguardsvc.exe' >/dev/null 2>&1 </dev/null
add_test_service "$plugsvc" "$work/vendor/vgsvc.exe"
for s in "$winsvc" "$plugsvc"; do wine net start "$s" >/dev/null 2>&1 </dev/null; done
check "both services run" wait_for 30 bash -c "wine sc query $winsvc </dev/null 2>/dev/null |
  grep -q RUNNING && wine sc query $plugsvc </dev/null 2>/dev/null | grep -q RUNNING"

edge=$(winpath "$work/Edge/msedge.exe") plug=$(winpath "$work/vendor/vgplug.exe")
(wine "$work/Edge/msedge.exe" --stay >/dev/null 2>&1 </dev/null &)
(wine "$work/vendor/vgplug.exe" -first >/dev/null 2>&1 </dev/null &)
check "the browser runs" wait_for 20 runs 'msedge\.exe'
check "the plug-in runs" wait_for 20 runs 'vgplug\.exe'

proc_json() { printf '{"ProcessId":0,"Name":"%s","CommandLine":"%s","Status":"","Description":""}' "$1" "$(json_escape "$2")"; }
svc_json() { printf '{"ProcessId":0,"AcceptStop":true,"Name":"%s","Caption":"","PathName":"","State":"","Description":"%s"}' "$1" "$2"; }
settings_json >"$app/config.json"
printf '{"Targets":[{"SiteName":"vbank","Process":[%s,%s],"Service":[%s,%s],"NsService":[]}]}' \
  "$(proc_json msedge.exe "$edge --stay")" "$(proc_json vgplug.exe "$plug -tray")" \
  "$(svc_json "$winsvc" "keyboard protection")" "$(svc_json "$plugsvc" "")" >"$app/varnok.json"

trace=$work/trace.log
(cd "$work" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null &)
check "program starts" wait_for 90 has "$trace" '"event":"tray-shown"'
base=http://127.0.0.1:$(trace_port "$trace")
api_session "$base" "$work/token"

api_get "$work/token" "$base/getTargetList" >"$work/list.json"
check "the site list marks the browser" has "$work/list.json" \
  '"Guarded":[{"Process":[{"Name":"msedge.exe","Why":"browser"}]'
check "and the service of the Windows folder" has "$work/list.json" \
  "\"Service\":[{\"Name\":\"$winsvc\",\"Why\":\"windows\"}],\"NsService\":[]}]"
api_get "$work/token" "$base/getProcess" >"$work/snapshot.json"
check "the snapshot marks the browser" grep -qE '"Guarded":\{"Process":\[.*\{"ProcessId":[0-9]+,"Name":"msedge.exe","Why":"browser"\}' "$work/snapshot.json"
check "the snapshot marks VARNOK" grep -qE '\{"ProcessId":[0-9]+,"Name":"VARNOK.exe","Why":"varnok"\}' "$work/snapshot.json"
# Wine's own programs of C:\windows\system32 that no list names: their paths tell.
check "the snapshot marks Windows' own programs by their folder" grep -qE '\{"ProcessId":[0-9]+,"Name":"(winedevice|plugplay|rpcss).exe","Why":"windows"\}' "$work/snapshot.json"
check "the snapshot marks the service" has "$work/snapshot.json" "{\"Name\":\"$winsvc\",\"Why\":\"windows\"}"
check "but not the plug-in's service" bash -c "! grep -qF '{\"Name\":\"$plugsvc\",\"Why\"' '$work/snapshot.json'"

api_get "$work/token" "$base/allStopAndStart?cmd=stop" >/dev/null
check "stop: the plug-in ended" wait_for 20 gone 'vgplug\.exe'
check "stop: the plug-in's service stopped" wait_for 30 service_is "$plugsvc" STOPPED
check "stop: the browser still runs" runs 'msedge\.exe'
check "stop: the Windows folder's service still runs" service_is "$winsvc" RUNNING
check "stop: the trace says what was left alone" has "$trace" \
  "{\"event\":\"guarded\",\"pass\":\"stop\",\"programs\":\"msedge.exe:browser\",\"services\":\"$winsvc:windows\",\"removals\":\"\"}"

# Nothing of the profile runs now; a start pass starts the plug-in's own only.
end_images msedge.exe
wine net stop "$winsvc" >/dev/null 2>&1 </dev/null
check "the browser is down" wait_for 20 gone 'msedge\.exe'
check "the Windows folder's service is down" wait_for 30 service_is "$winsvc" STOPPED
api_get "$work/token" "$base/allStopAndStart?cmd=start" >/dev/null
check "start: the plug-in runs again" wait_for 20 runs 'vgplug\.exe'
check "start: its service runs again" wait_for 30 service_is "$plugsvc" RUNNING
check "start: the browser was not started" bash -c "! grep -F '\"event\":\"launch\"' '$trace' |
  grep -qF 'msedge.exe'"
check "neither pass ran NET for the Windows folder's service" bash -c "! grep -F '\"event\":\"launch\"' '$trace' |
  grep -qF '$winsvc'"
check "and the browser is still down" gone 'msedge\.exe'
check "start: the Windows folder's service was not started" service_is "$winsvc" STOPPED
check "start: the trace says what was left alone" has "$trace" \
  "{\"event\":\"guarded\",\"pass\":\"start\",\"programs\":\"msedge.exe:browser\",\"services\":\"$winsvc:windows\",\"removals\":\"\"}"

api_get "$work/token" "$base/shutdown" >/dev/null
check "program ends" wait_for 20 gone 'VARNOK\.exe'
finish
