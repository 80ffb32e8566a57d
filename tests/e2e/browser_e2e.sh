#!/usr/bin/env bash
# End-to-end checks of site detection and the admin API, VARNOK.exe under Wine with Xvfb and
# its real ProcessEvent.dll: a test browser (named chrome.exe) whose title shows a profile's
# site starts the profile's service and program; closing the browser stops them; settings and
# profiles round-trip through the API into the files; "/shutdown" ends the program with 0.
# Prints one line per check and "N passed, M failed".
#   browser_e2e.sh DIST_DIR PNG_FILE WINE_DIR TEST_BIN_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") bin=$(abs "$4")
"$here/../../scripts/wine-env.sh" start "$winedir" >/dev/null || exit 1
export WINEPREFIX=$winedir/prefix WINEDEBUG=-all DISPLAY=$(cat "$winedir/display")
work=$(mktemp -d /tmp/varnok-browser-e2e.XXXXXX)
svc=VarnokE2ESvc
cleanup() {
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null
  wine taskkill /F /IM chrome.exe >/dev/null 2>&1 </dev/null
  wine taskkill /F /IM vplug.exe >/dev/null 2>&1 </dev/null
  wine net stop "$svc" >/dev/null 2>&1 </dev/null
  wine sc delete "$svc" >/dev/null 2>&1 </dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

has() { grep -qF -- "$2" "$1" 2>/dev/null; }
service_is() { wine sc query "$svc" </dev/null 2>/dev/null | grep -q "$1"; }
plugin_runs() { pgrep -f 'vplug\.exe' >/dev/null; }
no_plugin() { ! plugin_runs; }

# The program, a plug-in vendor's service and program, and a browser.
app=$work/app
mkdir -p "$app/www" "$work/vendor" "$work/browser"
cp "$dist/VARNOK.exe" "$dist/ProcessEvent.dll" "$app/"
cp "$png" "$app/www/varnok.png"
cp "$bin/varnok_test_service.exe" "$work/vendor/vsvc.exe"
cp "$bin/varnok_test_plugin.exe" "$work/vendor/vplug.exe"
cp "$bin/varnok_test_browser.exe" "$work/browser/chrome.exe"
wine sc create "$svc" binPath= "$(winpath "$work/vendor/vsvc.exe")" >/dev/null 2>&1 </dev/null

printf '{"DetectWeb":true,"BootOpenWeb":false,"RunAllStop":false,"RemoveNSSvc":false,"BootRun":false,"UseWinNoti":true,"ProbeIE":true,"ProbeChrome":true,"ProbeFirefox":true,"ProbeOldEdge":true,"ProbeWhale":true}' >"$app/config.json"
plug=$(json_escape "$(winpath "$work/vendor/vplug.exe") -tray")
printf '{"Targets":[{"SiteName":"vbank","Process":[{"ProcessId":0,"Name":"vplug.exe","CommandLine":"%s","Status":"","Description":""}],"Service":[{"ProcessId":0,"AcceptStop":true,"Name":"%s","Caption":"","PathName":"","State":"","Description":""}],"NsService":[]}]}' \
  "$plug" "$svc" >"$app/varnok.json"

trace=$work/trace.log
(cd "$work" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null
 echo $? >"$work/varnok.status") &
check "program starts" wait_for 90 has "$trace" '"event":"tray-shown"'
port=$(sed -n 's/.*"event":"started","port":"\([0-9]*\)".*/\1/p' "$trace")
base=http://127.0.0.1:$port

# A browser window appears, then shows the site.
ctl=$work/browser/control.txt
: >"$ctl"
(wine "$work/browser/chrome.exe" --title "새 탭 - Chrome" --control "$(winpath "$ctl")" \
   >"$work/browser.out" 2>&1 </dev/null) &
sleep 4
echo "title vbank 인터넷뱅킹 - Chrome" >>"$ctl"
check "site detected in the title (notice)" wait_for 20 has "$trace" '"title":"실시간 감지 - 사이트 감지"'
check "its service was started" wait_for 30 service_is RUNNING
check "its program was launched" wait_for 20 plugin_runs

# The browser goes away.
echo "exit" >>"$ctl"
check "browser end noticed" wait_for 20 has "$trace" '"title":"실시간 감지 - 사이트 종료"'
check "its service was stopped" wait_for 30 service_is STOPPED
check "its program was ended" wait_for 20 no_plugin

# The admin API, with the token that the page carries.
curl -s "$base/" -o "$work/page.html"
tok=$(token_in "$work/page.html")
check "page served with a token" test "${#tok}" = 64
auth=(-H "X-Varnok-Token: $tok")
check "version" test "$(curl -s "${auth[@]}" "$base/getVersion")" = 0.8
check "API refused without the token" \
  test "$(curl -s -o /dev/null -w '%{http_code}' "$base/getVersion")" = 403
check "cross-site request refused" test "$(curl -s -o /dev/null -w '%{http_code}' "${auth[@]}" \
  -H 'Origin: http://example.com' "$base/getVersion")" = 403
check "the component's reports were accepted" \
  bash -c "! grep '\"event\":\"report\"' '$trace' | grep -v '\"result\":\"200\"'"

cfg='{"DetectWeb":false,"BootOpenWeb":false,"RunAllStop":true,"RemoveNSSvc":false,"BootRun":false,"UseWinNoti":true,"ProbeIE":true,"ProbeChrome":false,"ProbeFirefox":true,"ProbeOldEdge":true,"ProbeWhale":true}'
curl -s "${auth[@]}" -G --data-urlencode "cfgjson=$cfg" "$base/saveConfig" >/dev/null
check "settings saved byte for byte" test "$(cat "$app/config.json")" = "$cfg"
check "settings read back" test "$(curl -s "${auth[@]}" "$base/getConfig")" = "$cfg"

target='{"SiteName":"다른 <은행> & co","Process":[],"Service":[],"NsService":[]}'
curl -s "${auth[@]}" -G --data-urlencode "target=$target" "$base/newTarget" >/dev/null
check "profile added to the file" grep -qF '"SiteName":"다른 \u003c은행\u003e \u0026 co"' "$app/varnok.json"
check "profile listed with counts" bash -c "curl -s -H 'X-Varnok-Token: $tok' '$base/getTargetList' | grep -qF '\"Count\":[{\"SiteName\":\"\",\"Process\":0,\"Service\":0,\"NsService\":0},'"
curl -s "${auth[@]}" -G --data-urlencode "siteName=다른 <은행> & co" "$base/delTarget" >/dev/null
check "profile removed from the file" bash -c "! grep -qF '다른' '$app/varnok.json'"

check "shutdown answers 200" \
  test "$(curl -s -o /dev/null -w '%{http_code}' "${auth[@]}" "$base/shutdown")" = 200
check "and the program ends with status 0" wait_for 20 bash -c "[ \"\$(cat '$work/varnok.status' 2>/dev/null)\" = 0 ]"
check "after stopping the component" has "$trace" '"event":"DestroyProcessEvent"'

finish
