#!/usr/bin/env bash
# End-to-end checks of VARNOK.exe under Wine with Xvfb: start-up from another directory, the
# start notice, the tray icon and its menu on both buttons, single instance, the exit paths
# and their statuses, and the process-event component loaded from the executable's folder
# only. Screenshots go to OUT_DIR. Prints one line per check and "N passed, M failed".
#   shell_e2e.sh DIST_DIR PNG_FILE WINE_DIR OUT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") out=$(abs "$4")
wine_session "$winedir" || exit 1
mkdir -p "$out"
work=$(mktemp -d /tmp/varnok-e2e.XXXXXX)
trap 'wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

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
  xdotool mousemove $((X + 10)) $((Y + 10)) click "$1"
}

# --- 1. A normal start from another directory, with notices on.
app=$(stage one)
printf '{"UseWinNoti":true}' >"$app/config.json"
trace=$work/one.trace
start "$app" "$work" "$trace"
check "starts and shows its tray icon" wait_for 60 has_event "$trace" tray-shown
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

# A second instance ends at once with status 0 and leaves the first alone.
second=$work/second.trace
start "$app" "$work" "$second"
check "second instance ends with status 0" wait_for 30 exited_with "$second" 0
check "second instance did nothing" test "$(count_event "$second" started)" = 0
check "first instance still runs" test ! -f "$trace.status"

# "종료" (the last row) ends the program with status 0 after stopping the component.
click_tray 1
sleep 0.5
xdotool key Up Return
check "menu exit ends with status 0" wait_for 20 exited_with "$trace" 0
check "exit stopped the component once" test "$(count_event "$trace" DestroyProcessEvent)" = 1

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
xdotool key Up Up Return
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

finish
