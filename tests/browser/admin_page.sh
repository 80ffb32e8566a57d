#!/usr/bin/env bash
# The admin page in a real browser: VARNOK.exe under Wine with three site profiles whose
# plug-ins are the test service and the test plug-in program, and headless Chromium driven by
# Playwright (admin_page.mjs) against the page the program serves; VARNOK's consent boxes are
# answered from the display by tests/e2e/consent_box.sh as admin_page.mjs tells it. Prints one line per check
# and "N passed, M failed"; leaves its screenshots in SHOT_DIR.
#   admin_page.sh DIST_DIR WINE_DIR TEST_BIN_DIR SHOT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib.sh"
dist=$(abs "$1") winedir=$(abs "$2") bin=$(abs "$3") shots=$(abs "$4")
root=$(cd "$here/../.." && pwd)
for f in jquery.js spectre.min.css spectre-exp.min.css spectre-icons.min.css varnok.png; do
  [ -f "$dist/www/$f" ] || { echo "admin_page: $dist/www/$f is missing (run npm ci, then build)"; exit 1; }
done
for f in index.html help.html $(cd "$root/web/page" && ls js/*.js); do
  cmp -s "$dist/www/$f" "$root/web/page/$f" ||
    { echo "admin_page: $dist/www/$f is not the current page (build again)"; exit 1; }
done
[ -d "$root/node_modules/playwright-core" ] || { echo "admin_page: run scripts/setup.sh first"; exit 1; }
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-admin-page.XXXXXX)
services="VarnokPageSvc VarnokPageNs VarnokCapSvc VarnokCapNsA VarnokCapNsB"
programs="VARNOK.exe vplug.exe vcard.exe vshop.exe vcap.exe vcapsvc.exe vsvc.exe msedge.exe whale.exe"
cleanup() {
  rm -f "$work/consent.mode"  # ends the watcher of VARNOK's consent boxes
  [ -n "${watcher:-}" ] && wait "$watcher" 2>/dev/null
  for p in $programs; do wine taskkill /F /IM "$p" >/dev/null 2>&1 </dev/null; done
  for s in $services; do
    remove_test_service "$s"
  done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

has() { grep -qF -- "$2" "$1" 2>/dev/null; }

# The program with its www folder as built, and the plug-ins of three sites.
app=$work/app vendor=$work/vendor
mkdir -p "$app" "$vendor"
cp "$dist/VARNOK.exe" "$dist/ProcessEvent.dll" "$app/"
cp -r "$dist/www" "$app/www"
cp "$bin/varnok_test_service.exe" "$vendor/vsvc.exe"
cp "$bin/varnok_test_service.exe" "$vendor/vcapsvc.exe"
# msedge and whale: browsers that open while a plug-in is installed.
for p in vplug vcard vshop vcap msedge whale; do cp "$bin/varnok_test_plugin.exe" "$vendor/$p.exe"; done
wine sc create VarnokPageSvc binPath= "$(winpath "$vendor/vsvc.exe")" >/dev/null 2>&1 </dev/null
wine sc create VarnokPageNs binPath= "$(winpath "$vendor/vsvc.exe") --refuse-stop" >/dev/null 2>&1 </dev/null

settings_json DetectWeb=true UseWinNoti=true ProbeChrome=false ProbeWhale=false >"$app/config.json"
proc() { printf '{"ProcessId":0,"Name":"%s.exe","CommandLine":"%s","Status":"","Description":""}' \
  "$1" "$(json_escape "$(winpath "$vendor/$1.exe") -tray")"; }
svc() { printf '{"ProcessId":0,"AcceptStop":%s,"Name":"%s","Caption":"","PathName":"","State":"","Description":""}' "$2" "$1"; }
printf '{"Targets":[%s,%s,%s]}' \
  "{\"SiteName\":\"vbank\",\"Process\":[$(proc vplug)],\"Service\":[$(svc VarnokPageSvc true)],\"NsService\":[]}" \
  "{\"SiteName\":\"vcard\",\"Process\":[$(proc vcard)],\"Service\":[],\"NsService\":[$(svc VarnokPageNs false)]}" \
  "{\"SiteName\":\"vshop\",\"Process\":[$(proc vshop)],\"Service\":[],\"NsService\":[]}" >"$app/varnok.json"

trace=$work/trace.log
(cd "$work" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null
 echo $? >"$work/varnok.status") &
if ! wait_for 90 has "$trace" '"event":"tray-shown"'; then
  echo "FAIL program starts"
  echo "0 passed, 1 failed"
  exit 1
fi
port=$(trace_port "$trace")

# VARNOK's own consent box comes up for every profile change that adds programs or services: a
# watcher answers it from the display with the key that consent.mode says ("y" unless a check
# says otherwise), one line per answer in consent.log.
echo y >"$work/consent.mode"
: >"$work/consent.log"
"$here/../e2e/consent_box.sh" watch "$work/consent.mode" "$work/consent.log" </dev/null &
watcher=$!

node "$here/admin_page.mjs" --base "http://127.0.0.1:$port/" --app "$app" --vendor "$vendor" \
  --status "$work/varnok.status" --shots "$shots" --work "$work" \
  --consent-mode "$work/consent.mode" --consent-log "$work/consent.log" </dev/null
