#!/usr/bin/env bash
# The README's run command, end to end, as a user starts it: scripts/run.sh with no standard
# input, in a fresh Wine prefix of its own and on a copy of the built program, first without a
# display (it starts a virtual one), then with a display of one's own, then once more in the
# first prefix until VARNOK ends by itself ("/shutdown"). Each time its "Admin page:" line
# comes, stays the last line after a browser's complaint (a stand-in for the host's browser
# that fails as one run as root does), and the address serves the admin page whose token opens
# the API; the prefix gets the Korean font links; Ctrl-C (to the process group, as a terminal
# sends it, and to run.sh alone) and VARNOK's own end leave no process of the prefix and no
# virtual display, and one's own display running. The build tree is used as it is: its cache,
# VARNOK.exe and the files in its dist folder stay untouched. Prints one line per check and
# "N passed, M failed"; exits 77 (skipped) for a build tree other than the one run.sh builds.
#   run_e2e.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
root=$(cd "$here/../.." && pwd)
build=$(abs "$1")
if [ "$build" != "$root/build/windows" ]; then
  echo "skipped: scripts/run.sh builds $root/build/windows, not $build"
  exit 77
fi
dist=$build/dist
work=$(mktemp -d /tmp/varnok-run-e2e.XXXXXX)

# xvfb_of :N: the Xvfb that serves display :N (the one listening on its socket); nothing when
# none does.
xvfb_of() {
  ss -xlpn 2>/dev/null | grep -F " /tmp/.X11-unix/X${1#:} " |
    sed -n 's/.*("Xvfb",pid=\([0-9]*\),.*/\1/p' | head -1
  return 0
}

runner=   # the running scripts/run.sh, leader of its own process group
cleanup() {
  [ -z "$runner" ] || kill -KILL -- "-$runner" 2>/dev/null
  local p
  for p in "$work"/prefix-*; do
    [ -d "$p" ] && WINEPREFIX=$p timeout 30 wineserver -k >/dev/null 2>&1 </dev/null
  done
  for p in $(prefix_processes "$work"); do kill -KILL "$p" 2>/dev/null; done
  [ -z "${virtual_xvfb:-}" ] || kill "$virtual_xvfb" 2>/dev/null
  "$root/scripts/wine-env.sh" stop-display "$work/own-display" >/dev/null 2>&1
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# prefix_processes DIR: the processes whose WINEPREFIX lies in DIR (Wine programs, their
# wineserver, and run.sh with what it runs), this script's own shell excepted.
prefix_processes() {
  local e pid
  for e in /proc/[0-9]*/environ; do
    pid=${e#/proc/} pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    tr '\0' '\n' 2>/dev/null <"$e" | grep -q "^WINEPREFIX=$1" && echo "$pid"
  done
  return 0
}
# prefix_commands PREFIX: the command lines of the processes of PREFIX, one a line.
prefix_commands() {
  local pid
  for pid in $(prefix_processes "$1"); do tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" && echo; done
}
no_process_of() { [ -z "$(prefix_processes "$1")" ]; }
runs_image() { prefix_commands "$1" | grep -q "$2"; }
no_image() { ! runs_image "$@"; }
# env_of PREFIX IMAGE NAME: the value of NAME in the environment of PREFIX's process IMAGE.
env_of() {
  local pid
  for pid in $(prefix_processes "$1"); do
    tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q "$2" || continue
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | sed -n "s/^$3=//p"
    return 0
  done
}
alive() { kill -0 "$1" 2>/dev/null; }
ended() { ! alive "$1"; }
address_in() { sed -n 's|^Admin page: \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' "$1" | head -1; }
has_address() { [ -n "$(address_in "$1")" ]; }
# address_comes OUT: waits for the address in OUT, or for run.sh to end without it; whether
# it came.
address_or_end() { has_address "$1" || ended "$runner"; }
address_comes() {
  wait_for 600 address_or_end "$1"
  has_address "$1"
}
last_line_is() { [ "$(grep -v '^$' "$1" | tail -1)" = "$2" ]; }

# What must stay as it is: the build's cache, the program, the files in dist.
fingerprint() {
  local f
  for f in "$build/CMakeCache.txt" "$dist/VARNOK.exe" "$dist/ProcessEvent.dll" \
    "$dist/config.json" "$dist/varnok.json"; do
    if [ -e "$f" ]; then
      echo "$f $(stat -c '%Y %s' "$f") $(md5sum <"$f")"
    else
      echo "$f absent"
    fi
  done
}
fingerprint >"$work/build-before"

# The program as a user finds it in a fresh build: VARNOK.exe, its component and www, no
# settings or profiles yet.
app=$work/app
mkdir -p "$app"
cp -r "$dist/VARNOK.exe" "$dist/ProcessEvent.dll" "$dist/www" "$app/"

# The host's browser as Wine finds it: it notes the address and fails, as a browser started
# as root does.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$*" >>"$work/browser-asked"
echo "xdg-open: this test's browser cannot open \$*" >&2
exit 3
EOF
chmod +x "$work/bin/xdg-open"

# start_run NAME PREFIX [VAR=VALUE...]: scripts/run.sh started as a user would, in the prefix
# prefix-PREFIX, output in NAME.out. As a terminal starts it: in a process group of its own,
# with Ctrl-C not ignored (as a script's background commands have it without job control).
start_run() {
  local name=$1 prefix=$2
  shift 2
  set -m
  env -u DISPLAY "$@" WINEPREFIX="$work/prefix-$prefix" VARNOK_DIST="$app" PATH="$work/bin:$PATH" \
    "$root/scripts/run.sh" >"$work/$name.out" 2>&1 </dev/null &
  runner=$!
  set +m
}
# wait_end NAME: the status that run.sh ended with (bounded wait), in $work/NAME.status.
wait_end() {
  if wait_for 120 ended "$runner"; then
    wait "$runner"
    echo $? >"$work/$1.status"
  else
    echo none >"$work/$1.status"
  fi
  runner=
}
page_found() {  # page_found URL NAME: the page document, with its token, and the API behind it
  curl -s -m 30 "$1" >"$work/$2.page" || return 1
  grep -q '<title>VARNOK</title>' "$work/$2.page" && token_in "$work/$2.page" >"$work/$2.token" &&
    [ -s "$work/$2.token" ] && [ -n "$(api_get "$work/$2.token" "${1}getVersion")" ]
}
font_links() { grep -qs 'NanumGothic' "$1/system.reg"; }

# --- Without a display of one's own: a virtual one.
start_run plain plain
check "run.sh prints the admin page's address" address_comes "$work/plain.out"
url=$(address_in "$work/plain.out")
check "the address serves the admin page, whose token opens the API" page_found "$url" plain
check "the first start asked the browser for that address" \
  wait_for 30 grep -qsxF "$url" "$work/browser-asked"
check "after the browser's complaint the address is the last line" \
  wait_for 20 last_line_is "$work/plain.out" "Admin page: $url"
check "the address stands in a frame too" grep -q "^  VARNOK runs. Its admin page:  $url\$" \
  "$work/plain.out"
virtual=$(sed -n 's/^VARNOK runs on the virtual display \(:[0-9]*\) .*/\1/p' "$work/plain.out")
virtual_xvfb=$(xvfb_of "$virtual")
check "it started a virtual display" test -n "$virtual_xvfb"
check "VARNOK runs in the prefix given" runs_image "$work/prefix-plain" 'VARNOK\.exe'
check "on that virtual display" test "$(env_of "$work/prefix-plain" 'VARNOK\.exe' DISPLAY)" = \
  "$virtual"
check "with the prefix's wineserver" runs_image "$work/prefix-plain" wineserver
check "and a settings file from the first-run settings" cmp -s "$root/res/first-config.json" \
  "$app/config.json"
# Ctrl-C as a terminal sends it: to the whole process group.
kill -INT -- "-$runner"
wait_end plain
check "Ctrl-C ends run.sh with status 130" test "$(cat "$work/plain.status")" = 130
check "and every process of the prefix (VARNOK, wineserver)" \
  wait_for 10 no_process_of "$work/prefix-plain"
check "and the virtual display it started" wait_for 10 ended "$virtual_xvfb"
check "the prefix has the Korean font links" font_links "$work/prefix-plain"

# --- With a display of one's own, which run.sh must leave running.
"$root/scripts/wine-env.sh" display "$work/own-display" >/dev/null
own=$(cat "$work/own-display/display") own_xvfb=$(cat "$work/own-display/xvfb.pid")
# Settings of one's own, which a later run keeps.
settings_json DetectWeb=true UseWinNoti=false >"$app/config.json"
cp "$app/config.json" "$work/kept-config"
start_run own own DISPLAY="$own"
check "with one's own display: the address" address_comes "$work/own.out"
url=$(address_in "$work/own.out")
check "serves the admin page" page_found "$url" own
check "no virtual display is started" bash -c "! grep -q 'virtual display' '$work/own.out'"
check "VARNOK runs on one's own display" test "$(env_of "$work/prefix-own" 'VARNOK\.exe' \
  DISPLAY)" = "$own"
check "no Xvfb of its own" no_image "$work/prefix-own" Xvfb
check "the address is the last line" wait_for 20 last_line_is "$work/own.out" "Admin page: $url"
# Ctrl-C as kill -INT sends it: to run.sh alone.
kill -INT "$runner"
wait_end own
check "Ctrl-C ends run.sh with status 130" test "$(cat "$work/own.status")" = 130
check "and every process of the prefix" wait_for 10 no_process_of "$work/prefix-own"
check "one's own display runs on" alive "$own_xvfb"
check "this prefix has the font links too" font_links "$work/prefix-own"
check "the settings of the earlier run are kept" cmp -s "$work/kept-config" "$app/config.json"

# --- VARNOK ending by itself ends run.sh, with what it started, and with VARNOK's status; the
#     prefix of the first run is used again as it is.
start_run ends plain
check "a third run: the address" address_comes "$work/ends.out"
url=$(address_in "$work/ends.out")
virtual=$(sed -n 's/^VARNOK runs on the virtual display \(:[0-9]*\) .*/\1/p' "$work/ends.out")
virtual_xvfb=$(xvfb_of "$virtual")
check "serves the admin page" page_found "$url" ends
api_get "$work/ends.token" "${url}shutdown" -o /dev/null
wait_end ends
check "run.sh ends with VARNOK's status 0" test "$(cat "$work/ends.status")" = 0
check "and says so" grep -q '^VARNOK ended with status 0\.$' "$work/ends.out"
check "no process of the prefix is left" wait_for 10 no_process_of "$work/prefix-plain"
check "it ran on a virtual display of its own" test -n "$virtual_xvfb"
check "and the virtual display has ended" wait_for 10 ended "$virtual_xvfb"

fingerprint >"$work/build-after"
check "the build's cache, program and dist files are untouched" \
  cmp -s "$work/build-before" "$work/build-after"
if [ "$failed" != 0 ]; then
  for f in "$work"/*.out; do
    echo "--- $f"
    cat "$f"
  done
  diff "$work/build-before" "$work/build-after"
fi
finish
