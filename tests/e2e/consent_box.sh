#!/usr/bin/env bash
# VARNOK's consent box ("VARNOK 확인"), answered from the X display as a user at the keyboard
# would: the key of a button pressed in the box's own window. DISPLAY names the Wine session's
# display.
#   consent_box.sh count                  how many boxes are open now
#   consent_box.sh answer KEY [SECONDS]   waits for a box (10 s) and presses KEY (y or n) in it
#   consent_box.sh watch MODE_FILE LOG    answers every box that comes up as MODE_FILE says at
#                                         that moment ("y", "n", or "hold": leave it open), one
#                                         "KEY" line per box answered in LOG, until MODE_FILE
#                                         is removed
set -u
title="VARNOK 확인"
ids() { xdotool search --name "^$title\$" 2>/dev/null; }
gone() {  # gone ID: the window has closed, within 10 s
  local n
  for ((n = 0; n < 100; n++)); do
    ids | grep -qx "$1" || return 0
    sleep 0.1
  done
  return 1
}
press() {  # press ID KEY
  xdotool key --window "$1" "$2" 2>/dev/null && gone "$1"
}
case "${1:-}" in
  count) ids | wc -l ;;
  answer)
    end=$((SECONDS + ${3:-10}))
    while [ $SECONDS -le $end ]; do
      id=$(ids | head -1)
      if [ -n "$id" ]; then press "$id" "$2"; exit; fi
      sleep 0.1
    done
    echo "consent_box: no box came up" >&2
    exit 1 ;;
  watch)
    mode_file=$2 log=$3
    while [ -f "$mode_file" ]; do
      mode=$(cat "$mode_file" 2>/dev/null)
      if [ "$mode" = y ] || [ "$mode" = n ]; then
        for id in $(ids); do press "$id" "$mode" && echo "$mode" >>"$log"; done
      fi
      sleep 0.2
    done ;;
  *) echo "usage: consent_box.sh count | answer KEY [SECONDS] | watch MODE_FILE LOG" >&2; exit 2 ;;
esac
