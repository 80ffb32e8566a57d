#!/usr/bin/env bash
# Starts or stops the Wine environment of one folder: a prefix, a wineserver kept alive for the
# whole run and an Xvfb display. Its parts serve on their own too: an Xvfb display alone, a
# prefix to copy, and the set-up of any prefix for VARNOK (Korean font links included) on the
# display that DISPLAY names.
#   wine-env.sh start DIR          (idempotent; makes the prefix DIR/prefix when DIR has none)
#   wine-env.sh stop DIR
#   wine-env.sh template DIR       the prefix made and its server ended, nothing left running: a
#                                  prefix to copy (scripts/wine-test-env.sh)
#   wine-env.sh display DIR        an Xvfb display alone; its name in DIR/display (idempotent)
#   wine-env.sh stop-display DIR   that display ended, nothing else
#   wine-env.sh prefix PREFIX LOG  PREFIX set up for VARNOK, Wine's output in LOG (idempotent)
set -u
action=${1:-}
[ $# -ge 2 ] || action=usage
export WINEDEBUG=-all

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# start_xvfb DIR: Xvfb takes the first free display number itself (-displayfd), so that
# environments started at the same moment never race for one; a server that still fails to
# come up is retried.
start_xvfb() {
  local dir=$1 try n
  alive "$dir/xvfb.pid" && [ -s "$dir/display" ] && return 0
  for try in 1 2 3 4 5; do
    rm -f "$dir/display.fd"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display.fd" \
      >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    n=
    for _ in $(seq 100); do
      n=$(tr -dc 0-9 <"$dir/display.fd" 2>/dev/null)
      [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
      alive "$dir/xvfb.pid" || break
      sleep 0.1
    done
    if [ -n "$n" ] && alive "$dir/xvfb.pid"; then
      echo ":$n" >"$dir/display"
      rm -f "$dir/display.fd"
      return 0
    fi
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
    sleep "0.$RANDOM"
  done
  echo "wine-env: no Xvfb display could be started (try $try; see $dir/xvfb.log)" >&2
  return 1
}

stop_xvfb() {  # stop_xvfb DIR
  alive "$1/xvfb.pid" && kill "$(cat "$1/xvfb.pid")" 2>/dev/null
  rm -f "$1/xvfb.pid" "$1/display"
}

# The Korean font links that menus, message boxes and balloons need: the dialog fonts linked to
# a Korean font.
add_font_links() {
  local face
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d 'NanumGothic.ttf,NanumGothic' /f || return 1
  done
}

# setup_prefix PREFIX LOG: a new prefix is made (64-bit, no Mono or Gecko) with the font links
# and a longer service start time, and its wineserver ended so that the registry is written out
# and the services manager reads the settings when it starts next; a prefix made before gets
# the font links when it lacks them, and nothing of its running programs is touched.
setup_prefix() {
  local prefix log=$2
  prefix=$(mkdir -p "$1" && cd "$1" && pwd) || return 1
  export WINEPREFIX=$prefix
  if [ ! -f "$prefix/system.reg" ]; then
    # No Mono or Gecko: their installers would ask questions.
    WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$log" 2>&1 </dev/null
    {
      add_font_links &&
        # A busy test machine may need longer than the default for a service to come up.
        wine reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout \
          /t REG_DWORD /d 120000 /f
    } >>"$log" 2>&1 </dev/null || {
      echo "wine-env: the prefix $prefix could not be set up (see $log)" >&2
      return 1
    }
    wineserver -k >/dev/null 2>&1 </dev/null
    wineserver -w >/dev/null 2>&1 </dev/null
    [ -f "$prefix/system.reg" ] || {
      echo "wine-env: wineboot made no prefix in $prefix (see $log)" >&2
      return 1
    }
  elif ! grep -qs 'NanumGothic' "$prefix/system.reg"; then
    # The registry file may lag behind a running wineserver: adding the links again is harmless.
    add_font_links >>"$log" 2>&1 </dev/null || {
      echo "wine-env: no font links could be added to $prefix (see $log)" >&2
      return 1
    }
  fi
}

stop_all() {  # stop_all DIR
  WINEPREFIX=$1/prefix wineserver -k >/dev/null 2>&1 </dev/null
  alive "$1/wineserver.pid" && kill "$(cat "$1/wineserver.pid")" 2>/dev/null
  rm -f "$1/wineserver.pid"
  stop_xvfb "$1"
}

case $action in
  start)
    dir=$(mkdir -p "$2" && cd "$2" && pwd)
    start_xvfb "$dir" || exit 1
    DISPLAY=$(cat "$dir/display")
    export DISPLAY
    if [ ! -f "$dir/prefix/system.reg" ]; then
      setup_prefix "$dir/prefix" "$dir/wineboot.log" || exit 1
      rm -f "$dir/wineserver.pid"
    fi
    export WINEPREFIX=$dir/prefix
    if ! alive "$dir/wineserver.pid"; then
      setsid wineserver -f -p >/dev/null 2>&1 </dev/null &
      echo $! >"$dir/wineserver.pid"
    fi
    echo "wine-env: prefix $WINEPREFIX on display $DISPLAY"
    ;;
  template)
    dir=$(mkdir -p "$2" && cd "$2" && pwd)
    if [ ! -f "$dir/prefix/system.reg" ]; then
      start_xvfb "$dir" || exit 1
      DISPLAY=$(cat "$dir/display")
      export DISPLAY
      setup_prefix "$dir/prefix" "$dir/wineboot.log" || { stop_all "$dir"; exit 1; }
    fi
    stop_all "$dir"
    echo "wine-env: template prefix $dir/prefix"
    ;;
  stop)
    dir=$(mkdir -p "$2" && cd "$2" && pwd)
    stop_all "$dir"
    echo "wine-env: stopped"
    ;;
  display)
    dir=$(mkdir -p "$2" && cd "$2" && pwd)
    start_xvfb "$dir" || exit 1
    echo "wine-env: display $(cat "$dir/display")"
    ;;
  stop-display)
    stop_xvfb "$2"
    ;;
  prefix)
    [ $# -ge 3 ] || { echo "usage: wine-env.sh prefix PREFIX LOG" >&2; exit 2; }
    setup_prefix "$2" "$3" || exit 1
    echo "wine-env: prefix $2 ready"
    ;;
  *)
    echo "usage: wine-env.sh start|stop|template|display|stop-display DIR, or wine-env.sh prefix PREFIX LOG" >&2
    exit 2
    ;;
esac
exit 0
