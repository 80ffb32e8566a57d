#!/usr/bin/env bash
# Starts or stops the Wine environment of one build tree: a prefix, a wineserver kept alive
# for the whole run and an Xvfb display.
#   wine-env.sh start DIR   (idempotent)
#   wine-env.sh stop DIR
set -u
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEARCH=win64

start_xvfb() {
  if [ -f "$dir/xvfb.pid" ] && kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; then return 0; fi
  for n in $(seq 91 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; then
      echo ":$n" >"$dir/display"
      return 0
    fi
  done
  echo "wine-env: no Xvfb display could be started" >&2
  return 1
}

case $action in
  start)
    start_xvfb || exit 1
    export DISPLAY=$(cat "$dir/display")
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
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
      # Restart so that the services manager reads its settings.
      wineserver -k >/dev/null 2>&1 </dev/null
      rm -f "$dir/wineserver.pid"
    fi
    if [ ! -f "$dir/wineserver.pid" ] || ! kill -0 "$(cat "$dir/wineserver.pid")" 2>/dev/null; then
      setsid wineserver -f -p >/dev/null 2>&1 </dev/null &
      echo $! >"$dir/wineserver.pid"
    fi
    echo "wine-env: prefix $WINEPREFIX on display $DISPLAY"
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 </dev/null
    if [ -f "$dir/xvfb.pid" ]; then
      kill "$(cat "$dir/xvfb.pid")" 2>/dev/null
      rm -f "$dir/xvfb.pid"
    fi
    rm -f "$dir/wineserver.pid"
    echo "wine-env: stopped"
    ;;
  *)
    echo "usage: wine-env.sh start|stop DIR" >&2
    exit 2
    ;;
esac
exit 0
