#!/usr/bin/env bash
# Starts or stops the Wine environment of one folder: a prefix, a wineserver kept alive for the
# whole run and an Xvfb display.
#   wine-env.sh start DIR      (idempotent; makes the prefix when DIR has none)
#   wine-env.sh stop DIR
#   wine-env.sh template DIR   the prefix made and its server ended, nothing left running: a
#                              prefix to copy (scripts/wine-test-env.sh)
set -u
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEARCH=win64

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Xvfb takes the first free display number itself (-displayfd), so that environments started
# at the same moment never race for one; a server that still fails to come up is retried.
start_xvfb() {
  alive "$dir/xvfb.pid" && [ -s "$dir/display" ] && return 0
  local try n
  for try in 1 2 3 4 5; do
    rm -f "$dir/display.fd"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display.fd" \
      >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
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

make_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  # No Mono or Gecko: their installers would ask questions.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null
  {
    # Hangul in menus, message boxes and balloons: link the dialog fonts to a Korean font.
    for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v "$face" /t REG_MULTI_SZ /d 'NanumGothic.ttf,NanumGothic' /f
    done
    # A busy test machine may need longer than the default for a service to come up.
    wine reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout \
      /t REG_DWORD /d 120000 /f
  } >>"$dir/wineboot.log" 2>&1 </dev/null
  # End the server, which writes the registry out; the services manager reads its settings
  # when it starts next.
  wineserver -k >/dev/null 2>&1 </dev/null
  wineserver -w >/dev/null 2>&1 </dev/null
  rm -f "$dir/wineserver.pid"
}

stop_all() {
  wineserver -k >/dev/null 2>&1 </dev/null
  alive "$dir/wineserver.pid" && kill "$(cat "$dir/wineserver.pid")" 2>/dev/null
  alive "$dir/xvfb.pid" && kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
  rm -f "$dir/xvfb.pid" "$dir/wineserver.pid" "$dir/display"
}

case $action in
  start)
    start_xvfb || exit 1
    export DISPLAY=$(cat "$dir/display")
    make_prefix
    if ! alive "$dir/wineserver.pid"; then
      setsid wineserver -f -p >/dev/null 2>&1 </dev/null &
      echo $! >"$dir/wineserver.pid"
    fi
    echo "wine-env: prefix $WINEPREFIX on display $DISPLAY"
    ;;
  template)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      start_xvfb || exit 1
      export DISPLAY=$(cat "$dir/display")
      make_prefix
    fi
    stop_all
    echo "wine-env: template prefix $WINEPREFIX"
    ;;
  stop)
    stop_all
    echo "wine-env: stopped"
    ;;
  *)
    echo "usage: wine-env.sh start|stop|template DIR" >&2
    exit 2
    ;;
esac
exit 0
