#!/usr/bin/env bash
# End-to-end checks of VARNOK.exe under Wine with Xvfb: start-up from another directory, the
# start notice, the first start from the shipped settings opening the admin page, the tray
# icon and its menu on both buttons, its double click, the rows that stop and start every
# site and switch browser watching, the tooltip and icon following them, a second start
# opening the running copy's page, "종료" and its question, the exit paths and their
# statuses, and the process-event component loaded from the executable's folder only. The
# user's browser is a recorder (Wine's browser list of the test prefix). Screenshots go to
# OUT_DIR. Prints one line per check and "N passed, M failed".
#   shell_e2e.sh DIST_DIR PNG_FILE WINE_DIR OUT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") out=$(abs "$4")
bin=$(dirname "$dist")/tests/win
first_config=$here/../../res/first-config.json
wine_session "$winedir" || exit 1
mkdir -p "$out"
work=$(mktemp -d /tmp/varnok-e2e.XXXXXX)
svc=VarnokTraySvc
trap 'wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null; remove_test_service $svc; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# The user's browser: a recorder of the addresses it is asked to open, one a line. Wine's
# "start" of an address goes to winebrowser, which runs the first program of this list.
browser_log=$winedir/browser-requests.log
cat >"$winedir/test-browser.sh" <<EOS
#!/bin/sh
echo "\$*" >>"$browser_log"
EOS
chmod +x "$winedir/test-browser.sh"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$winedir/test-browser.sh" /f \
  >/dev/null 2>&1 </dev/null
: >"$browser_log"
# opened URL TIMES: the browser was asked for URL (which Wine's browser launcher ends with a
# "/") at least TIMES times.
opened() { [ "$(grep -c "^$1/\?\$" "$browser_log")" -ge "$2" ]; }
tray_state() { grep -F '"event":"tray-state"' "$1" | tail -1; }
# box_answer TITLE KEY: presses KEY in VARNOK's box of that title as a user would (10 s).
box_answer() {
  local id
  wait_for 10 bash -c "xdotool search --name '^$1\$' >/dev/null" || return 1
  id=$(xdotool search --name "^$1\$" | head -1)
  xdotool key --window "$id" "$2"
}

# A copy of the program in a folder whose name has a blank and Hangul in it.
stage() {
  local app="$work/$1/설치 폴더"
  mkdir -p "$app/www"
  cp "$dist/VARNOK.exe" "$app/"
  [ "${2:-dll}" = dll ] && cp "$dist/ProcessEvent.dll" "$app/"
  cp "$png" "$app/www/varnok.png"
  echo "$app"
}

# start APP CWD TRACE [ARGS...]: runs VARNOK in the background; its exit status lands in
# TRACE.status.
start() {
  local app=$1 cwd=$2 trace=$3
  shift 3
  rm -f "$trace" "$trace.status"
  (cd "$cwd" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" "$@" >"$trace.out" 2>&1 </dev/null
   echo $? >"$trace.status") &
}

has_event() { grep -q "\"event\":\"$2\"" "$1" 2>/dev/null; }
count_event() {
  local n
  n=$(grep -c "\"event\":\"$2\"" "$1" 2>/dev/null)
  echo "${n:-0}"
}
exited_with() { [ -f "$1.status" ] && [ "$(cat "$1.status")" = "$2" ]; }
shot() { import -window root "$out/$1.png" 2>/dev/null; }

# The icon sits in Wine's tray window; click its first slot.
click_tray() {
  local win x y
  win=$(xdotool search --name "Wine System Tray" | head -1) || return 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + 10)) $((Y + 10)) click $1
}

# --- 1. A first start from another directory, with the settings that the installer and the
#        zip ship (browser watching and notices on) and no profile file yet.
app=$(stage one)
cp "$first_config" "$app/config.json"
trace=$work/one.trace
start "$app" "$work" "$trace"
check "starts and shows its tray icon" wait_for 60 has_event "$trace" tray-shown
port=$(trace_port "$trace")
check "first start opens the admin page in the user's browser" wait_for 20 \
  opened "http://127.0.0.1:$port" 1
check "first start remembers it in an empty profile file" test -f "$app/varnok.json"
api_session "http://127.0.0.1:$port" "$work/one.token"
check "browser watching is on from the shipped settings" bash -c \
  "curl -s -m 20 -H 'X-Varnok-Token: $(cat "$work/one.token")' http://127.0.0.1:$port/getConfig |
   grep -q '\"DetectWeb\":true'"
check "tooltip names the watching" wait_for 20 bash -c \
  "grep -F '\"event\":\"tray-state\"' '$trace' | tail -1 | grep -qF '\"icon\":\"8\",\"tooltip\":\"VARNOK — 감시 중\"'"
check "component told the port before the server" \
  bash -c "grep -q '\"event\":\"InitProcessEvent\",\"port\":\"[0-9]*\"' '$trace'"
winapp=$(printf 'Z:%s' "$app" | tr / '\\')
check "settings read from its own folder (start notice shown)" \
  grep -qF "\"title\":\"실행안내\",\"text\":\"Quillo's VARNOK가 실행되었습니다.\",\"icon\":\"${winapp//\\/\\\\}\\\\www\\\\varnok.png\"" "$trace"
check "nothing written where it was started" test ! -e "$work/config.json"
# Per-monitor V2 on Windows 10 1703 and later; Wine 8 knows only V1, the manifest's fallback.
check "per-monitor DPI aware by its manifest" \
  grep -qE '"event":"dpi-awareness","awareness":"per-monitor(-v2)?"' "$trace"
sleep 1
shot tray-notice

# Both buttons open the menu.
click_tray 1
check "left click opens the menu" wait_for 5 bash -c "[ \$(grep -c menu-opened '$trace') -ge 1 ]"
sleep 0.5
shot tray-menu
xdotool key Escape
sleep 0.3
click_tray 3
check "right click opens the menu" wait_for 5 bash -c "[ \$(grep -c menu-opened '$trace') -ge 2 ]"
xdotool key Escape

# A double click on the icon opens the page and no menu.
menus=$(count_event "$trace" menu-opened)
click_tray "--repeat 2 --delay 80 1"
check "double click opens the admin page" wait_for 10 opened "http://127.0.0.1:$port" 2
sleep 1
check "and no menu" test "$(count_event "$trace" menu-opened)" = "$menus"

# A second instance ends with status 0 once the running copy opened its page, and leaves it
# running.
second=$work/second.trace
start "$app" "$work" "$second"
check "second instance ends with status 0" wait_for 30 exited_with "$second" 0
check "second instance started nothing itself" test "$(count_event "$second" started)" = 0
check "the running copy opened its own page" wait_for 10 opened "http://127.0.0.1:$port" 3
check "first instance still runs" test ! -f "$trace.status"
check "the page opened once at first start only" test "$(count_event "$trace" first-start)" = 1

# "종료" (the fourth row) asks whether the plug-ins start again, then ends the program with
# status 0 after stopping the component.
click_tray 3
sleep 0.5
xdotool key Down Down Down Return
check "menu exit asks about the plug-ins" box_answer "VARNOK 종료" n
check "menu exit ends with status 0" wait_for 20 exited_with "$trace" 0
check "exit stopped the component once" test "$(count_event "$trace" DestroyProcessEvent)" = 1
check "the answer was no" grep -qF '"event":"quit-asked","answer":"no","start":"0"' "$trace"

# --- 2. Without ProcessEvent.dll beside the program; a planted copy in the current
#        directory must not be loaded.
app=$(stage two nodll)
cp "$dist/ProcessEvent.dll" "$work/two/"
trace=$work/two.trace
start "$app" "$work/two" "$trace"
check "message box shown" wait_for 60 bash -c 'xdotool search --name "::알림::" >/dev/null'
sleep 0.5
shot message-box
check "planted component not loaded" test "$(count_event "$trace" InitProcessEvent)" = 0
# The port is the program's while the box is up, but it does not listen: a connection is
# refused at once (not left waiting for the box), and no other socket can bind it.
held=$(sed -n 's/.*"event":"port-held","port":"\([0-9]*\)".*/\1/p' "$trace" | head -1)
check "the port was held" test -n "$held"
refused_at_once() {  # ADDRESS: the connection fails within 2 s
  local began=$SECONDS
  ! timeout 5 bash -c "exec 3<>/dev/tcp/$1/$held" 2>/dev/null && [ $((SECONDS - began)) -le 2 ]
}
check "a connection to 127.0.0.1 is refused at once" refused_at_once 127.0.0.1
if python3 -c 'import socket; s = socket.socket(socket.AF_INET6); s.bind(("::1", 0))' 2>/dev/null; then
  check "a connection to [::1] is refused at once" refused_at_once ::1
fi
check "no other socket can bind the port" python3 -c "
import socket, sys
s = socket.socket()
try:
    s.bind(('127.0.0.1', $held))
except OSError:
    sys.exit(0)
sys.exit(1)"
# No window manager runs here: focus the box directly, then press its default button.
box=$(xdotool search --name "::알림::" | head -1)
xdotool windowfocus --sync "$box"
xdotool key Return
check "after OK the program ends with status 0" wait_for 20 exited_with "$trace" 0
check "no tray icon was ever shown" test "$(count_event "$trace" tray-shown)" = 0

# --- 3. The menu's admin-page row opens the page through the command interpreter.
app=$(stage three)
trace=$work/three.trace
start "$app" "$work" "$trace"
wait_for 60 has_event "$trace" tray-shown
port=$(trace_port "$trace")
click_tray 1
sleep 0.5
xdotool key Down Down Return
check "admin page row starts cmd.exe /C start with the address" wait_for 10 \
  grep -qF "cmd.exe /C start http://127.0.0.1:$port\"" "$trace"
wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null
wait_for 10 test -f "$trace.status"

# --- 4. No display at all: the tray window cannot be created, so the program shuts down in
#        order (component stopped) with status 0.
app=$(stage four)
trace=$work/four.trace
(cd "$work" && env -u DISPLAY VARNOK_TRACE=$trace \
   wine "$app/VARNOK.exe" >"$trace.out" 2>&1 </dev/null; echo $? >"$trace.status") &
check "tray that cannot be created ends with status 0" wait_for 60 exited_with "$trace" 0
check "and stops the component first" test "$(count_event "$trace" DestroyProcessEvent)" = 1
check "and shows no icon" test "$(count_event "$trace" tray-shown)" = 0

# --- 5. The tray's own rows over a site whose plug-in is a test service: "전체 정지" and
#        "전체 시작" stop and start it with their notices, the icon and tooltip follow each
#        pass, "브라우저 감시" turns the setting off, and "종료" answered "예" starts the
#        stopped service before the end.
app=$(stage five)
cp "$first_config" "$app/config.json"
cp "$bin/varnok_test_service.exe" "$work/five/vtsvc.exe"
add_test_service "$svc" "$work/five/vtsvc.exe"
wine net start "$svc" >/dev/null 2>&1 </dev/null
printf '{"Targets":[{"SiteName":"트레이은행","Process":null,"Service":[{"ProcessId":0,"AcceptStop":true,"Name":"%s","Caption":"","PathName":"","State":"Running","Description":""}],"NsService":null}]}' \
  "$svc" >"$app/varnok.json"
svc_state() { wine sc query "$svc" 2>/dev/null </dev/null | grep -q "$1"; }
trace=$work/five.trace
start "$app" "$work" "$trace"
wait_for 60 has_event "$trace" tray-shown
check "no page at a start that has profiles" test "$(count_event "$trace" first-start)" = 0
check "icon and tooltip show the site whose plug-in runs" wait_for 20 bash -c \
  "grep -F '\"event\":\"tray-state\"' '$trace' | tail -1 | grep -qF '\"icon\":\"9\",\"tooltip\":\"VARNOK — 감시 중\\n실행 중: 트레이은행\"'"
click_tray 3
sleep 0.5
shot tray-menu-rows
xdotool key Up Up Up Return
check "\"전체 정지\" stops the site's service" wait_for 30 svc_state STOPPED
check "with its notice" wait_for 10 grep -qF '"title":"플러그인 정지"' "$trace"
check "and the icon shows nothing running" wait_for 20 bash -c \
  "grep -F '\"event\":\"tray-state\"' '$trace' | tail -1 | grep -qF '\"icon\":\"8\",\"tooltip\":\"VARNOK — 감시 중\"}'"
click_tray 3
sleep 0.5
xdotool key Up Up Return
check "\"전체 시작\" starts it again" wait_for 30 svc_state RUNNING
check "with its notice" wait_for 10 grep -qF '"title":"플러그인 실행"' "$trace"
check "and the icon shows it running" wait_for 20 bash -c \
  "grep -F '\"event\":\"tray-state\"' '$trace' | tail -1 | grep -qF '\"icon\":\"9\"'"
click_tray 3
sleep 0.5
xdotool key Up Return
check "\"브라우저 감시\" turns browser watching off and saves it" wait_for 20 \
  grep -q '"DetectWeb":false' "$app/config.json"
check "and the tooltip says so" wait_for 20 bash -c \
  "grep -F '\"event\":\"tray-state\"' '$trace' | tail -1 | grep -qF 'VARNOK — 감시 꺼짐'"
click_tray 3
sleep 0.5
xdotool key Up Up Up Return
wait_for 30 svc_state STOPPED
click_tray 3
sleep 0.5
xdotool key Down Down Down Return
check "\"종료\" asks, answered yes" box_answer "VARNOK 종료" y
check "and ends with status 0" wait_for 60 exited_with "$trace" 0
check "after starting the stopped service" svc_state RUNNING
remove_test_service "$svc"

finish
