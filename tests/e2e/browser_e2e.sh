#!/usr/bin/env bash
# End-to-end checks of site detection and the admin API, VARNOK.exe under Wine with Xvfb and
# its real ProcessEvent.dll: one test browser process (named chrome.exe) that opens and closes
# windows and runs on without any; a window whose title shows a profile's site starts the
# profile's service and program, closing it stops them, a later window or a second one with
# another site starts again; a site's plug-ins stay up while another window (of the same
# process, or of another browser, msedge.exe) has it and stop with the last; a browser whose
# watching is off (whale.exe) is left alone by its executable, whatever its titles say; the
# processes' ends leave no registration; settings and profiles round-trip through the API into
# the files; a profile with a program is stored only after "y" in VARNOK's own box, never after
# "n"; "/shutdown" ends the program with 0.
# Prints one line per check and "N passed, M failed".
#   browser_e2e.sh DIST_DIR PNG_FILE WINE_DIR TEST_BIN_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") bin=$(abs "$4")
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-browser-e2e.XXXXXX)
svc=VarnokE2ESvc
cleanup() {
  end_images VARNOK.exe chrome.exe msedge.exe whale.exe vplug.exe vgov.exe
  remove_test_service "$svc"
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

has() { grep -qF -- "$2" "$1" 2>/dev/null; }
service_is() { wine sc query "$svc" </dev/null 2>/dev/null | grep -q "$1"; }
# This run's own processes: other runs on the machine may have programs of the same names.
tag=$(basename "$work")
plugin_runs() { pgrep -f "$tag.vendor.vplug\.exe" >/dev/null; }
no_plugin() { ! plugin_runs; }

# The program, a plug-in vendor's service and program, and a browser.
app=$work/app
mkdir -p "$app/www" "$work/vendor" "$work/browser"
install_app "$app" "$dist" "$png"
cp "$bin/varnok_test_service.exe" "$work/vendor/vsvc.exe"
cp "$bin/varnok_test_plugin.exe" "$work/vendor/vplug.exe"
cp "$bin/varnok_test_plugin.exe" "$work/vendor/vgov.exe"
for b in chrome msedge whale; do cp "$bin/varnok_test_browser.exe" "$work/browser/$b.exe"; done
add_test_service "$svc" "$work/vendor/vsvc.exe"

settings_json DetectWeb=true UseWinNoti=true ProbeWhale=false >"$app/config.json"
plug=$(json_escape "$(winpath "$work/vendor/vplug.exe") -tray")
gov=$(json_escape "$(winpath "$work/vendor/vgov.exe") -tray")
printf '{"Targets":[{"SiteName":"vbank","Process":[{"ProcessId":0,"Name":"vplug.exe","CommandLine":"%s","Status":"","Description":""}],"Service":[{"ProcessId":0,"AcceptStop":true,"Name":"%s","Caption":"","PathName":"","State":"","Description":""}],"NsService":[]},{"SiteName":"vgov","Process":[{"ProcessId":0,"Name":"vgov.exe","CommandLine":"%s","Status":"","Description":""}],"Service":[],"NsService":[]}]}' \
  "$plug" "$svc" "$gov" >"$app/varnok.json"

trace=$work/trace.log
(cd "$work" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null
 echo $? >"$work/varnok.status") &
check "program starts" wait_for 90 has "$trace" '"event":"tray-shown"'
port=$(trace_port "$trace")
base=http://127.0.0.1:$port

# One browser process that runs on without windows (as browsers with a background mode do) and
# opens and closes windows on command.
ctl=$work/browser/control.txt
: >"$ctl"
(wine "$work/browser/chrome.exe" --stay --title "새 탭 - Chrome" --control "$(winpath "$ctl")" \
   >"$work/browser.out" 2>&1 </dev/null) &
detected='"title":"실시간 감지 - 사이트 감지"'
ended='"title":"실시간 감지 - 사이트 종료"'
count_is() { [ "$(grep -cF -- "$2" "$1" 2>/dev/null)" = "$3" ]; }
runs_are() { [ "$(grep -c . "$work/vendor/$1.runs" 2>/dev/null)" = "$2" ]; }
browser_runs() { pgrep -f "$tag.browser.chrome\.exe" >/dev/null; }
gov_runs() { pgrep -f "$tag.vendor.vgov\.exe" >/dev/null; }
no_gov() { ! gov_runs; }
check "the browser's window registered" wait_for 20 has "$trace" '"event":"browsers","op":"add"'
echo "title vbank 인터넷뱅킹 - Chrome" >>"$ctl"
check "site detected in the title (notice)" wait_for 20 count_is "$trace" "$detected" 1
check "its service was started" wait_for 30 service_is RUNNING
check "its program was launched" wait_for 20 plugin_runs

# The window closes; the process lives on.
echo "close main" >>"$ctl"
check "closed window: site-ended notice" wait_for 20 count_is "$trace" "$ended" 1
check "closed window: its service was stopped" wait_for 30 service_is STOPPED
check "closed window: its program was ended" wait_for 20 no_plugin
check "the browser process still runs" browser_runs

# A new window of the same process later.
echo "open w2 vbank 다시 - Chrome" >>"$ctl"
check "new window of that process: site detected" wait_for 20 count_is "$trace" "$detected" 2
check "new window of that process: service started" wait_for 30 service_is RUNNING
check "new window of that process: program launched" wait_for 20 plugin_runs

# A second window of the process shows another site.
echo "open w3 vgov 민원 - Chrome" >>"$ctl"
check "second window, another site: detected" wait_for 20 count_is "$trace" "$detected" 3
check "second window, another site: its program launched" wait_for 20 gov_runs
check "and the first site's plug-ins keep running" service_is RUNNING

# Two windows on one site, one of them closed: the plug-ins stay up for the other one.
dels_are() {
  [ "$(grep -F '"event":"browsers","op":"del"' "$trace" | grep -cF '"changed":"1"')" = "$1" ]
}
echo "open w4 vbank 두 번째 창 - Google Chrome" >>"$ctl"
check "two windows on one site: both detected" wait_for 20 count_is "$trace" "$detected" 4
echo "close w2" >>"$ctl"
check "one of them closed: its registration went" wait_for 20 dels_are 2
check "one of them closed: no site-ended notice" count_is "$trace" "$ended" 1
check "one of them closed: the service keeps running" service_is RUNNING
check "one of them closed: the program keeps running" plugin_runs

# Another browser (msedge.exe) on the same site: the site stays up until its last window goes.
ctl2=$work/browser/edge.txt
: >"$ctl2"
(wine "$work/browser/msedge.exe" --title "vbank 이체 - 개인 - Microsoft$(printf '\342\200\213') Edge" \
   --control "$(winpath "$ctl2")" >"$work/edge.out" 2>&1 </dev/null) &
check "a second browser on the site (msedge.exe): detected" wait_for 20 count_is "$trace" "$detected" 5
echo "close w4" >>"$ctl"
check "the last Chrome window on the site closed: its registration went" wait_for 20 dels_are 3
check "the site stays up while Edge shows it: no notice" count_is "$trace" "$ended" 1
check "the site stays up while Edge shows it: service" service_is RUNNING
check "the site stays up while Edge shows it: program" plugin_runs
echo "exit" >>"$ctl2"
check "Edge ended with the site's last window: site-ended notice" wait_for 20 count_is "$trace" "$ended" 2
check "Edge ended with the site's last window: service stopped" wait_for 30 service_is STOPPED
check "Edge ended with the site's last window: program ended" wait_for 20 no_plugin

# Whale's watching is off: its windows are left alone by its executable, whatever their titles.
ctl3=$work/browser/whale.txt
: >"$ctl3"
(wine "$work/browser/whale.exe" --title "vbank 웨일로 연 창" --control "$(winpath "$ctl3")" \
   >"$work/whale.out" 2>&1 </dev/null) &
check "the Whale window registered" wait_for 20 bash -c "[ \$(grep -cF '\"event\":\"browsers\",\"op\":\"add\"' '$trace') -ge 6 ]"
# A later window shows and closes, so at least one detection pass ran and ended meanwhile.
echo "open w5 vgov 또 - Chrome" >>"$ctl"
check "a later window detected" wait_for 20 count_is "$trace" "$detected" 6
echo "close w5" >>"$ctl"
check "and closed" wait_for 20 dels_are 5
check "no site-ended notice: vgov still shows in another window" count_is "$trace" "$ended" 2
check "the Whale window was not taken for the site" runs_are vplug 2
check "its service stays stopped" service_is STOPPED
echo "exit" >>"$ctl3"
check "Whale ended without a notice" wait_for 20 dels_are 6
check "no notice for Whale's window" count_is "$trace" "$ended" 2

# The process ends: every window's registration goes, with the plug-ins of its sites.
echo "exit" >>"$ctl"
check "process ended: the site-ended notice for the window with a site" wait_for 20 count_is "$trace" "$ended" 3
check "process ended: the other site's program ended" wait_for 20 no_gov
registry_empty() {
  local last adds dels
  last=$(grep -F '"event":"browsers"' "$trace" | tail -1)
  adds=$(grep -cF '"event":"browsers","op":"add","p"' "$trace" | tr -d ' ')
  dels=$(grep -F '"event":"browsers","op":"del"' "$trace" | grep -cF '"changed":"1"')
  [[ $last == *'"entries":"0"'* ]] && [ "$adds" = "$dels" ]
}
check "no registration left" wait_for 20 registry_empty
check "each window registered and removed under its own key" bash -c "
  grep -F '\"event\":\"browsers\",\"op\":\"add\"' '$trace' | grep -F '\"changed\":\"1\"' |
    sed 's/.*\"p\":\"\([0-9]*\)\".*/\1/' | sort >'$work/added'
  grep -F '\"event\":\"browsers\",\"op\":\"del\"' '$trace' | grep -F '\"changed\":\"1\"' |
    sed 's/.*\"p\":\"\([0-9]*\)\".*/\1/' | sort >'$work/removed'
  [ \$(wc -l <'$work/added') = 7 ] && [ \$(sort -u '$work/added' | wc -l) = 7 ] &&
    cmp -s '$work/added' '$work/removed'"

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

cfg='{"DetectWeb":false,"BootOpenWeb":false,"RunAllStop":true,"RemoveNSSvc":false,"BootRun":false,"UseWinNoti":true,"ProbeIE":true,"ProbeChrome":false,"ProbeFirefox":true,"ProbeOldEdge":true,"ProbeWhale":true,"BootHold":false}'
curl -s "${auth[@]}" -G --data-urlencode "cfgjson=$cfg" "$base/saveConfig" >/dev/null
check "settings saved byte for byte" test "$(cat "$app/config.json")" = "$cfg"
check "settings read back" test "$(curl -s "${auth[@]}" "$base/getConfig")" = "$cfg"

target='{"SiteName":"다른 <은행> & co","Process":[],"Service":[],"NsService":[]}'
curl -s "${auth[@]}" -G --data-urlencode "target=$target" "$base/newTarget" >/dev/null
check "profile added to the file" grep -qF '"SiteName":"다른 \u003c은행\u003e \u0026 co"' "$app/varnok.json"
check "profile listed with counts" bash -c "curl -s -H 'X-Varnok-Token: $tok' '$base/getTargetList' | grep -qF '\"Count\":[{\"SiteName\":\"\",\"Process\":0,\"Service\":0,\"NsService\":0},'"
curl -s "${auth[@]}" -G --data-urlencode "siteName=다른 <은행> & co" "$base/delTarget" >/dev/null
check "profile removed from the file" bash -c "! grep -qF '다른' '$app/varnok.json'"

# A profile with a program, by "/newTarget" or by an import, is stored only once the user says
# yes in VARNOK's own box ("VARNOK 확인"), answered here with its keys; "n" stores nothing.
box() { "$here/consent_box.sh" "$@"; }
consent_target="{\"SiteName\":\"vconsent\",\"Process\":[{\"ProcessId\":0,\"Name\":\"vplug.exe\",\"CommandLine\":\"$plug\",\"Status\":\"\",\"Description\":\"\"}],\"Service\":[],\"NsService\":[]}"
new_target() {
  curl -s -m 200 "${auth[@]}" -G --data-urlencode "target=$consent_target" -o "$work/consent.reply" \
    -w '%{http_code}' "$base/newTarget" >"$work/consent.code"
}
import_save() {  # import_save REPLY_FILE
  curl -s -m 200 "${auth[@]}" -H 'Content-Type: application/octet-stream' \
    --data-binary "{\"Targets\":[$consent_target]}" -o "$1" \
    "$base/importTargets?step=save&choices=%5B%22add%22%5D"
}
cp "$app/varnok.json" "$work/profiles.before"
new_target &
req=$!
check "\"/newTarget\" with a program brings up the VARNOK 확인 box" wait_for 20 bash -c "[ \"\$('$here/consent_box.sh' count)\" = 1 ]"
sleep 2
check "nothing is stored while the box is up" cmp -s "$work/profiles.before" "$app/varnok.json"
began=$SECONDS
import_save "$work/busy.reply"
check "an import save meanwhile is refused at once: busy" \
  test "$(cat "$work/busy.reply")" = '{"Error":"busy"}' -a $((SECONDS - began)) -lt 10
check "and brings up no second box" test "$(box count)" = 1
check "\"n\" in the box closes it" box answer n
wait "$req"
check "\"/newTarget\" answers 200 with an empty body" \
  test "$(cat "$work/consent.code")" = 200 -a ! -s "$work/consent.reply"
check "after \"n\" the profile file is byte for byte as before" cmp -s "$work/profiles.before" "$app/varnok.json"
check "the trace has the question and the answer" bash -c "grep -F '\"event\":\"consent\",\"op\":\"asked\",\"sites\":\"vconsent\"' '$trace' | grep -qF '\"programs\":\"1\"' &&
  grep -qF '\"event\":\"consent\",\"op\":\"answer\",\"answer\":\"no\"' '$trace' &&
  grep -qF '\"event\":\"consent\",\"op\":\"busy\"' '$trace'"
new_target &
req=$!
check "\"y\" in the box" box answer y 20
wait "$req"
check "after \"y\" the profile is stored" grep -qF '"SiteName":"vconsent"' "$app/varnok.json"
curl -s "${auth[@]}" -G --data-urlencode "siteName=vconsent" "$base/delTarget" >/dev/null
cp "$app/varnok.json" "$work/profiles.before"
import_save "$work/import.reply" &
req=$!
check "an import save brings up the box; \"n\"" box answer n 20
wait "$req"
check "the import answers declined" test "$(cat "$work/import.reply")" = '{"Error":"declined"}'
check "and the profile file is byte for byte as before" cmp -s "$work/profiles.before" "$app/varnok.json"
import_save "$work/import.reply" &
req=$!
check "again; \"y\"" box answer y 20
wait "$req"
check "the import is saved" bash -c "grep -qF '\"Added\":1' '$work/import.reply' && grep -qF '\"SiteName\":\"vconsent\"' '$app/varnok.json'"
curl -s "${auth[@]}" -G --data-urlencode "siteName=vconsent" "$base/delTarget" >/dev/null

check "shutdown answers 200" \
  test "$(curl -s -o /dev/null -w '%{http_code}' "${auth[@]}" "$base/shutdown")" = 200
check "and the program ends with status 0" wait_for 20 bash -c "[ \"\$(cat '$work/varnok.status' 2>/dev/null)\" = 0 ]"
check "after stopping the component" has "$trace" '"event":"DestroyProcessEvent"'

finish
