#!/usr/bin/env bash
# End-to-end checks of VARNOK.exe under Wine with Xvfb for starting at logon and keeping what
# it was given: the user's own logon task registered and removed with the autostart setting
# through the admin API, another user's task left alone; the profile and settings files held
# open by another program at start-up never written over and read again once let go, and a
# save while another program holds a file retried, then reported; the tray icon added
# again after a "TaskbarCreated" broadcast from another process; a moved and renamed copy
# registering its own path. Prints one line per check and "N passed, M failed".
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

# start NAME [EXE]: runs VARNOK (or the copy EXE) from another folder; trace $work/NAME.trace,
# API session set up.
start() {
  trace=$work/$1.trace
  (cd "$work" && VARNOK_TRACE=$trace wine "${2:-$app/VARNOK.exe}" >"$trace.out" 2>&1 </dev/null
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
# add_profile NAME, save_settings TEXT: the change's reply body on standard output.
add_profile() {
  api_get "$jar" "$base/newTarget" -G --data-urlencode \
    "target={\"SiteName\":\"$1\",\"Process\":[],\"Service\":[],\"NsService\":[]}"
}
save_settings() { api_get "$jar" "$base/saveConfig" -G --data-urlencode "cfgjson=$1"; }
holds() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }
has_site() { grep -qF "\"SiteName\":\"$2\"" "$1"; }
not_saved_notices() { grep -c '"title":"저장 안내"' "$trace" 2>/dev/null; }
listed() { api_get "$jar" "$base/getTargetList" | grep -qF "\"SiteName\":\"$1\""; }
replied() { [ "$1" = "$2" ]; }

# --- 1. Both files held open without any sharing while the program starts: nothing is
# written over them, and once they can be read the user's sites and settings come back.
check "another program holds both files without sharing" hold none
check "starts all the same" start held
check "the settings save is refused while the file cannot be read" \
  replied "$(save_settings '{"UseWinNoti":true,"DetectWeb":true}')" '{"Error":"notRead"}'
check "the profile add too" replied "$(add_profile 새사이트)" '{"Error":"notRead"}'
check "neither file was touched" \
  bash -c "[ \"\$(cat '$app/varnok.json')\" = '$profiles' ] && [ \"\$(cat '$app/config.json')\" = '$settings' ]"
check "no backup was made" test ! -e "$app/varnok.json.bak" -a ! -e "$app/config.json.bak"
check "the other program let go" let_go
check "the sites are listed again without a restart" listed 은행
settings_shown() { api_get "$jar" "$base/getConfig" | grep -qF '"UseWinNoti":true,"ProbeIE":true'; }
check "and the settings are the file's" settings_shown
check "both files byte for byte as they were" \
  bash -c "[ \"\$(cat '$app/varnok.json')\" = '$profiles' ] && [ \"\$(cat '$app/config.json')\" = '$settings' ]"
check "a profile add is saved now" replied "$(add_profile 새사이트)" ''
check "beside the user's own site" \
  bash -c "grep -qF '\"SiteName\":\"은행\"' '$app/varnok.json' && grep -qF '\"SiteName\":\"새사이트\"' '$app/varnok.json'"
cfg='{"UseWinNoti":true,"DetectWeb":true,"ProbeChrome":true}'
check "a settings save too" replied "$(save_settings "$cfg")" ''
check "the settings file holds the last text" holds "$app/config.json" "$cfg"
check "still no backup, no notice" \
  test ! -e "$app/varnok.json.bak" -a ! -e "$app/config.json.bak" -a "$(not_saved_notices)" = 0

# --- 2. Held by a program that lets others read it but not rename it (a scanner, a backup
# or sync tool) while the program saves: retried for a moment, then the page and the user are
# told; saved at the next change once it lets go. Held by one that allows renaming: saved.
check "another program holds the profile file, reading allowed" hold read
check "a profile add while it is held says not saved" replied "$(add_profile 세번째)" '{"Error":"notSaved"}'
check "the file kept its content" bash -c "! grep -qF '세번째' '$app/varnok.json'"
check "a notice said so" test "$(not_saved_notices)" = 1
check "the change is in force meanwhile" listed 세번째
let_go
check "after the release the next add saves both" replied "$(add_profile 네번째)" ''
check "both are in the file" \
  bash -c "grep -qF '\"SiteName\":\"세번째\"' '$app/varnok.json' && grep -qF '\"SiteName\":\"네번째\"' '$app/varnok.json'"
# Let go while the save is being retried: on disk then, or the user was told.
hold read
(add_profile 다섯째 >"$work/fifth.reply") &
adding=$!
sleep 0.3
let_go
wait $adding
landed() {
  if [ "$(cat "$work/fifth.reply")" = "" ]; then has_site "$app/varnok.json" 다섯째
  else [ "$(cat "$work/fifth.reply")" = '{"Error":"notSaved"}' ] && [ "$(not_saved_notices)" = 2 ]; fi
}
check "released during the retries: saved, or told" landed
check "a holder that allows renaming" hold read+delete
check "does not stop a settings save" replied "$(save_settings '{"UseWinNoti":true}')" ''
check "the settings file holds it" holds "$app/config.json" '{"UseWinNoti":true}'
let_go
# What was put aside goes with the holder's last handle, or at the next save.
save_settings '{"UseWinNoti":true}'
no_leftovers() {
  test ! -e "$app/varnok.json.tmp" -a ! -e "$app/config.json.tmp" \
    -a ! -e "$app/varnok.json.replaced" -a ! -e "$app/config.json.replaced"
}
check "no temporary files are left" wait_for 5 no_leftovers
no_leftovers || ls -la "$app" >&2

# --- 3. The autostart setting registers the user's own logon task "VARNOK (SID)" beside the
# Run value, and removes only that one: another user's task stays. (Wine keeps a task's file
# but not its trigger or principal; the definition's text is checked by the unit tests.)
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
tasks_dir() {
  local d
  d=$(find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -iname tasks -type d | head -1)
  printf '%s' "${d:-$WINEPREFIX/drive_c/windows/system32/tasks}"
}
other='VARNOK (S-1-5-21-1111-2222-3333-1999)'
# The names of the VARNOK tasks, one a line, the other user's left out.
own_tasks() {
  [ -d "$(tasks_dir)" ] || return 0
  find "$(tasks_dir)" -maxdepth 1 -type f -name 'VARNOK*' -printf '%f\n' | grep -vxF "$other"
}
one_own_task() { [ "$(own_tasks | wc -l)" = 1 ] && own_tasks | grep -Eqx 'VARNOK \(S-1-5-[0-9-]+\)'; }
no_own_task() { [ -z "$(own_tasks)" ]; }
run_value() {
  wine reg query "$run_key" /v VARNOK >"$work/reg.out" 2>&1 </dev/null || return 0
  sed -n 's/^ *VARNOK *REG_[A-Z_]* *//p' "$work/reg.out" | tr -d '\r'
}
notice() { grep -cF "\"title\":\"설정 완료\",\"text\":\"$1" "$trace"; }
own_tasks | while IFS= read -r t; do wine schtasks /Delete /TN "$t" /F >/dev/null 2>&1 </dev/null; done
# Another administrator's task, registered beforehand.
cat >"$work/other.xml" <<'XML'
<?xml version="1.0"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Principals><Principal id="Author"><UserId>S-1-5-21-1111-2222-3333-1999</UserId><LogonType>InteractiveToken</LogonType></Principal></Principals>
  <Actions Context="Author"><Exec><Command>C:\Other\VARNOK.exe</Command></Exec></Actions>
</Task>
XML
wine schtasks /Create /XML "$(winpath "$work/other.xml")" /TN "$other" >/dev/null 2>&1 </dev/null
check "another user's task is there to begin with" test -f "$(tasks_dir)/$other"
save_settings '{"UseWinNoti":true,"BootRun":true}'
check "BootRun on registers the user's own task, named by the SID" wait_for 10 one_own_task
check "and no task of the old shared name" test ! -e "$(tasks_dir)/VARNOK"
# (reg prints what the console's code page lacks, the Hangul here, as "?")
console_text() { printf '%s' "$1" | LC_ALL=C.UTF-8 sed 's/[^ -~]/?/g'; }
check "and the Run value, as before" test "$(run_value)" = "$(console_text "\"$winapp\\VARNOK.exe\" ")"
check "with the notice of success" test "$(notice '성공적으로 시작프로그램에 등록하였습니다.')" = 1
save_settings '{"UseWinNoti":true}'
check "BootRun off removes the user's own task" wait_for 10 no_own_task
check "and the Run value" test -z "$(run_value)"
check "with the notice of removal" test "$(notice '성공적으로 시작프로그램에서 제거하였습니다.')" = 1
check "the other user's task is left alone" test -f "$(tasks_dir)/$other"
wine schtasks /Delete /TN "$other" /F >/dev/null 2>&1 </dev/null

# --- 4. The icon comes back after a new taskbar announces itself.
probe() { wine "$helpers/varnok_tray_probe.exe" "$1" >/dev/null 2>&1 </dev/null; }
check "icon present" probe present
probe delete
check "icon gone as with a restarting Explorer" bash -c "! wine '$helpers/varnok_tray_probe.exe' present >/dev/null 2>&1 </dev/null"
probe broadcast
check "a TaskbarCreated broadcast from another process brings it back" wait_for 10 probe present
stop

# --- 5. A copy moved to another folder and renamed registers its own path and name.
moved="$work/다른 곳"
mkdir -p "$moved/www"
cp "$app/VARNOK.exe" "$moved/varnok-copy.exe"
cp "$app/ProcessEvent.dll" "$moved/"
check "the moved and renamed copy starts" start moved "$moved/varnok-copy.exe"
# (On a busy machine the reply, which comes after the task and the Run value are written, may
# come after the client has given up: the value is waited for.)
save_settings '{"BootRun":true}' >/dev/null
run_value_is() { [ "$(run_value)" = "$1" ]; }
check "its Run value names itself" \
  wait_for 30 run_value_is "$(console_text "\"$(winpath "$moved")\\varnok-copy.exe\" ")"
save_settings '{}' >/dev/null
check "and goes with the setting" wait_for 30 run_value_is ""
stop

finish
