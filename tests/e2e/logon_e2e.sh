#!/usr/bin/env bash
# End-to-end checks of VARNOK.exe under Wine with Xvfb for starting at logon and keeping what
# it was given: the logon task registered and removed with the autostart setting through the
# admin API; the profile and settings files held open by another program at start-up never
# written over, then saved beside themselves once let go (and moved aside while held by a
# program that allows renaming); the tray icon added again after a "TaskbarCreated" broadcast
# from another process. Prints one line per check and "N passed, M failed".
#   logon_e2e.sh DIST_DIR PNG_FILE WINE_DIR HELPER_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") helpers=$(abs "$4")
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-logon.XXXXXX)
cleanup() {
  touch "$work/release"
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The program in a folder whose name has a blank and Hangul in it.
app="$work/설치 폴더"
mkdir -p "$app/www"
install_app "$app" "$dist" "$png"
winapp=$(winpath "$app")

profiles='{"Targets":[{"SiteName":"은행","Process":[],"Service":[],"NsService":[]}]}'
settings='{"UseWinNoti":true,"ProbeIE":true}'
printf '%s' "$profiles" >"$app/varnok.json"
printf '%s' "$settings" >"$app/config.json"

# hold SHARE: another program holds both files open with that share mode until $work/release.
hold() {
  rm -f "$work/release" "$work/release.ready"
  (wine "$helpers/varnok_hold_file.exe" "$1" "$(winpath "$work/release")" \
     "$winapp\\varnok.json" "$winapp\\config.json" >/dev/null 2>&1 </dev/null
   echo $? >"$work/hold.status") &
  wait_for 30 test -f "$work/release.ready"
}
let_go() { touch "$work/release"; wait_for 20 test -f "$work/hold.status"; }

# start NAME: runs VARNOK from another folder; trace $work/NAME.trace, API session set up.
start() {
  trace=$work/$1.trace
  (cd "$work" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" >"$trace.out" 2>&1 </dev/null
   echo $? >"$trace.status") &
  wait_for 60 grep -qs '"event":"tray-shown"' "$trace" || return 1
  port=$(trace_port "$trace")
  base=http://127.0.0.1:$port
  jar=$work/$1.jar
  api_session "$base" "$jar"
}
stop() {
  api_get "$jar" "$base/shutdown" >/dev/null
  wait_for 20 test -f "$trace.status"
}
add_profile() {
  api_get "$jar" "$base/newTarget" -G --data-urlencode \
    "target={\"SiteName\":\"$1\",\"Process\":[],\"Service\":[],\"NsService\":[]}" >/dev/null
}
save_settings() { api_get "$jar" "$base/saveConfig" -G --data-urlencode "cfgjson=$1" >/dev/null; }
holds() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }
not_saved_notices() { grep -c '"title":"저장 안내"' "$trace" 2>/dev/null; }
listed() { api_get "$jar" "$base/getTargetList" | grep -qF "\"SiteName\":\"$1\""; }

# --- 1. Both files held open without any sharing while the program starts.
check "another program holds both files without sharing" hold none
check "starts all the same" start held
# (the settings first: they turn the notices on, which the unread file left off)
save_settings '{"UseWinNoti":true,"DetectWeb":true}'
add_profile 새사이트
check "profile add did not touch the held profile file" holds "$app/varnok.json" "$profiles"
check "settings save did not touch the held settings file" holds "$app/config.json" "$settings"
check "no backup could be made meanwhile" test ! -e "$app/varnok.json.bak" -a ! -e "$app/config.json.bak"
check "a notice said so for each" test "$(not_saved_notices)" = 2
check "the change is in force all the same" listed 새사이트
check "the other program let go" let_go
add_profile 두번째
cfg='{"UseWinNoti":true,"DetectWeb":true,"ProbeChrome":true}'
save_settings "$cfg"
check "then the earlier profiles are saved beside their file" holds "$app/varnok.json.bak" "$profiles"
check "and the earlier settings beside theirs" holds "$app/config.json.bak" "$settings"
check "the profile file holds both new profiles" \
  bash -c "grep -qF '\"SiteName\":\"새사이트\"' '$app/varnok.json' && grep -qF '\"SiteName\":\"두번째\"' '$app/varnok.json'"
check "the settings file holds the last text" holds "$app/config.json" "$cfg"
check "no more notices" test "$(not_saved_notices)" = 2
stop

# --- 2. Held by a program that lets others rename it: moved aside to the next free name.
profiles2=$(cat "$app/varnok.json")
settings2=$cfg
check "another program holds both files, renaming allowed" hold delete
check "starts" start renamable
add_profile 세번째
save_settings '{"UseWinNoti":true}'
check "the held profile file moved to the next free name" holds "$app/varnok.json.bak.1" "$profiles2"
check "the held settings file too" holds "$app/config.json.bak.1" "$settings2"
check "earlier backups untouched" \
  bash -c "[ \"\$(cat '$app/varnok.json.bak')\" = '$profiles' ] && [ \"\$(cat '$app/config.json.bak')\" = '$settings' ]"
check "the new files written" \
  bash -c "grep -qF '\"SiteName\":\"세번째\"' '$app/varnok.json' && [ \"\$(cat '$app/config.json')\" = '{\"UseWinNoti\":true}' ]"
check "no notice" test "$(not_saved_notices)" = 0
let_go

# --- 3. The autostart setting registers the logon task beside the Run value, and removes it.
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
task_file() { find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 2 -ipath '*/tasks/VARNOK' | grep -q .; }
no_task_file() { ! task_file; }
run_value() {
  wine reg query "$run_key" /v VARNOK >"$work/reg.out" 2>&1 </dev/null || return 0
  sed -n 's/^ *VARNOK *REG_[A-Z_]* *//p' "$work/reg.out" | tr -d '\r'
}
wine schtasks /Delete /TN VARNOK /F >/dev/null 2>&1 </dev/null
save_settings '{"UseWinNoti":true,"BootRun":true}'
check "BootRun on registers the logon task" wait_for 10 task_file
# (reg prints what the console's code page lacks, the Hangul here, as "?")
console_text() { printf '%s' "$1" | LC_ALL=C.UTF-8 sed 's/[^ -~]/?/g'; }
check "and the Run value, as before" test "$(run_value)" = "$(console_text "\"$winapp\\VARNOK.exe\" ")"
check "with the notice of success" grep -qF '"title":"설정 완료","text":"성공적으로 시작프로그램에 등록하였습니다.' "$trace"
save_settings '{"UseWinNoti":true}'
check "BootRun off removes the logon task" wait_for 10 no_task_file
check "and the Run value" test -z "$(run_value)"

# --- 4. The icon comes back after a new taskbar announces itself.
probe() { wine "$helpers/varnok_tray_probe.exe" "$1" >/dev/null 2>&1 </dev/null; }
check "icon present" probe present
probe delete
check "icon gone as with a restarting Explorer" bash -c "! wine '$helpers/varnok_tray_probe.exe' present >/dev/null 2>&1 </dev/null"
probe broadcast
check "a TaskbarCreated broadcast from another process brings it back" wait_for 10 probe present
stop

finish
