#!/usr/bin/env bash
# Abuse of VARNOK.exe's loopback server under Wine, black-box, as any unprivileged local
# program could do it (tests/e2e/abuse_client.py sends the traffic and measures):
# - 1,000 connections in a row, each reset by its client right after the connect (SO_LINGER
#   {1,0}), no other connection open: every connect is taken, the API answers at once
#   afterwards and the port is still held;
# - 300 connections that each pipeline 20 "GET /jquery.js" in one send and never read: the
#   API answers within 2 s while they are held, resident memory grows by less than 64 MiB,
#   and the program still answers once they are closed;
# - a profile write without the token that announces an 8 MiB body, then sends it not at
#   all or a trickle of it: the 403 comes within 2 s of the header, and the server then closes
#   the connection; 50 of them at once sending their whole bodies: resident memory grows by
#   less than 32 MiB, each is refused, and the API answers beside them and after.
# - the page asked for while 2,000 more loopback connections fill the machine's TCP table
#   (which the page's session rule reads): the API answers within 2 s beside it.
# Each of the three runs on a fresh program. Prints the figures (API answer times beside each
# load, resident memory before, during and after), one line per check and "N passed, M failed".
#   abuse_e2e.sh DIST_DIR PNG_FILE WINE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3")
client=$here/abuse_client.py
wine_session "$winedir"
work=$(mktemp -d /tmp/varnok-abuse-e2e.XXXXXX)
cleanup() {
  local pids
  pids=$(jobs -p) || true
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
began=$SECONDS

app=$work/app
mkdir -p "$app/www"
cp "$dist/VARNOK.exe" "$dist/ProcessEvent.dll" "$app/"
cp -r "$dist/www/." "$app/www/"  # jquery.js and the other files the page loads
cp "$png" "$app/www/varnok.png"
settings_json >"$app/config.json"
profiles='{"Targets":[{"SiteName":"keep","Process":null,"Service":null,"NsService":null}]}'
printf '%s' "$profiles" >"$app/varnok.json"

# start NAME: a fresh program, traced to NAME.trace; sets port, base, tok and pid.
start() {
  trace=$work/$1.trace
  (cd "$work"
   status=0
   VARNOK_TRACE=$trace wine "$app/VARNOK.exe" >"$trace.out" 2>&1 </dev/null || status=$?
   echo "$status" >"$trace.status") &
  wait_for 90 grep -qs '"event":"started"' "$trace" || return 1
  port=$(trace_port "$trace")
  base=http://127.0.0.1:$port
  wait_for 30 curl -s -f -o "$work/page" "$base/" || return 1
  tok=$(token_in "$work/page")
  pid=$(pgrep -f -- "$(basename "$work").app.VARNOK.exe" | head -1) || return 1
  [ "${#tok}" = 64 ] && [ -n "$pid" ]
}
ended() { [ -f "$trace.status" ]; }
# Ends the program of the last start: through "/shutdown" when it still answers, otherwise
# killed.
stop() {
  curl -s -m 5 -H "X-Varnok-Token: $tok" -o /dev/null "$base/shutdown" || true
  wait_for 20 ended && return 0
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null || true
  wait_for 20 ended || true
}
# run NAME MODE ARGS...: the client in that mode; its "key value" results in NAME.out.
run() {
  local name=$1
  shift
  if ! python3 "$client" "$@" >"$work/$name.out" 2>"$work/$name.err"; then
    echo "the client ($1) failed:"
    sed 's/^/  /' "$work/$name.err"
  fi
}
val() { awk -v k="$2" '$1 == k { print $2 }' "$work/$1.out"; }
# below VALUE LIMIT: VALUE is a number under LIMIT.
below() { [[ $1 =~ ^-?[0-9]+(\.[0-9]+)?$ ]] && awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
is() { [ "$1" = "$2" ]; }
MiB() {
  [[ ${1:-} =~ ^[0-9]+$ ]] || { echo "? MiB"; return; }
  echo "$(($1 / 1024)).$(($1 % 1024 * 10 / 1024)) MiB"
}
grew() {  # grew NAME FROM TO: TO - FROM in KiB, of NAME's results
  local a b
  a=$(val "$1" "$2") b=$(val "$1" "$3")
  [[ $a =~ ^[0-9]+$ && $b =~ ^[0-9]+$ ]] && echo $((b - a)) || echo none
}
api_times() {  # api_times NAME PREFIX: min/median/max of the timed API calls
  echo "$(val "$1" "$2_min_ms") / $(val "$1" "$2_median_ms") / $(val "$1" "$2_max_ms") ms" \
    "(min/median/max of $(val "$1" "$2_calls") calls, $(val "$1" "$2_failed") unanswered)"
}
answered() {  # answered NAME PREFIX: every timed call answered "0.8", each within 2 s
  is "$(val "$1" "$2_failed")" 0 && below "$(val "$1" "$2_max_ms")" 2000
}
# The port is still held: a listener on 127.0.0.1:PORT of the wineserver that owns the
# program's sockets, and the program still running.
port_held() {
  kill -0 "$pid" 2>/dev/null || return 1
  ss -Hltnp "sport = :$port" >"$work/listeners" || return 1
  grep -q '127\.0\.0\.1:.*"wineserver' "$work/listeners"
}
version_ok() { [ "$(curl -s -m 2 -H "X-Varnok-Token: $tok" "$base/getVersion")" = 0.8 ]; }

# --- Resets right after the connect, one at a time.
check "program starts" start resets
run resets resets "$port" "$tok" 1000
first=$(val resets answered_after_ms)
[[ $first =~ ^[0-9]+$ ]] && first="$first ms after the last reset" || first="not within 20 s"
echo "figures: 1,000 resets after connect: $(val resets reset) reset in $(val resets took_ms) ms," \
  "$(val resets refused) connects refused (first refused: $(val resets first_refused))"
echo "figures: the API after them: $(api_times resets after); first answered $first"
check "1,000 resets in a row: no connect refused" is "$(val resets refused)" 0
check "... then the API answers, each call within 2 s" answered resets after
check "... and the port is still held by VARNOK" port_held
stop

# --- Pipelined requests whose replies are never read.
check "program starts again" start pipeline
check "/jquery.js is served whole" \
  bash -c "curl -s -f -m 10 '$base/jquery.js' | cmp -s - '$app/www/jquery.js'"
run pipeline pipeline "$port" "$tok" "$pid" 300 20 6
echo "figures: 300 connections x 20 pipelined GET /jquery.js, never read:" \
  "$(val pipeline opened) opened in $(val pipeline open_ms) ms"
echo "figures: the API idle:              $(api_times pipeline idle)"
echo "figures: the API while they are held: $(api_times pipeline held)"
echo "figures: resident memory: $(MiB "$(val pipeline rss_before_kib)") before," \
  "$(MiB "$(val pipeline rss_during_kib)") while held (peak), $(MiB "$(val pipeline rss_after_kib)")" \
  "4 s after they closed"
check "300 connections each pipeline 20 requests" is "$(val pipeline opened)" 300
check "... while they are held the API answers, each call within 2 s" answered pipeline held
check "... resident memory grows by less than 64 MiB" \
  below "$(grew pipeline rss_before_kib rss_during_kib)" 65536
check "... and once they are closed it answers" is "$(val pipeline after_ok)" 1
stop

# --- A large body announced without the token.
check "program starts a third time" start bigpost
run bigpost bigpost "$port"
refused_at_once() {  # refused_at_once KIND: 403 within 2 s of the header
  is "$(val bigpost "$1_status")" 403 && below "$(val bigpost "$1_reply_ms")" 2000
}
while IFS='|' read -r kind name; do
  closed="closed by the server $(val bigpost "${kind}_close_ms") ms after the header"
  is "$(val bigpost "${kind}_closed")" 1 || closed="not closed by the server within 7 s"
  echo "figures: POST /newTarget, Content-Length 8388608, no token, $name:" \
    "status $(val bigpost "${kind}_status") after $(val bigpost "${kind}_reply_ms") ms" \
    "($(val bigpost "${kind}_body_sent") body bytes sent by then), $closed"
  check "an 8 MiB body announced without the token, $name: 403 within 2 s of the header" \
    refused_at_once "$kind"
  check "... then the server closes the connection" is "$(val bigpost "${kind}_closed")" 1
done <<'EOF'
silent|the body never sent
trickle|the body sent 4 KiB every 50 ms
EOF
run flood flood "$port" "$tok" "$pid" 50 8388608 20
echo "figures: 50 such requests at once sending their bodies: $(val flood opened) opened," \
  "$(val flood body_sent_mib) MiB of body sent in $(val flood took_ms) ms," \
  "$(val flood sent_whole_body) sent it whole, $(val flood refused_403) refused with 403"
echo "figures: the API beside them: $(api_times flood flood)"
echo "figures: resident memory: $(MiB "$(val flood rss_before_kib)") before," \
  "$(MiB "$(val flood rss_peak_kib)") at the peak, $(MiB "$(val flood rss_after_kib)") 4 s after"
check "50 at once: resident memory grows by less than 32 MiB" \
  below "$(grew flood rss_before_kib rss_peak_kib)" 32768
check "... each is refused with 403" is "$(val flood refused_403)" 50
check "... the API answers beside them, each call within 2 s" answered flood flood
check "... and after them" is "$(val flood after_ok)" 1
check "... and the profile file is unchanged" test "$(cat "$app/varnok.json")" = "$profiles"
# --- The page while the machine's TCP table is large: the page's session rule reads it (for
# seconds under Wine), and the API must not wait for that.
run table busytable "$port" "$tok" 2000
echo "figures: the page with $(val table connections) more loopback connections on the machine:" \
  "status $(val table page_status) after $(val table page_ms) ms;" \
  "the API beside it: $(api_times table beside)"
check "with a large TCP table the page still comes, with its token" is "$(val table page_token)" 1
check "... and the API answers beside it, each call within 2 s" answered table beside
check "after all that the program still serves" version_ok
curl -s -m 5 -H "X-Varnok-Token: $tok" -o /dev/null "$base/shutdown" || true
check "and ends on /shutdown" wait_for 30 ended
stop

echo "figures: run time $((SECONDS - began)) s"
finish
