#!/usr/bin/env bash
# Load on VARNOK.exe under Wine with its real ProcessEvent.dll (built with a tap that hands the
# test the component's secret, tests/win/component_tap.cpp): for a bounded time many
# concurrent loopback clients call the admin API (reads, settings and profile writes) and the
# browser endpoints, while stop and start passes over a profile with a real test service and
# program run one after the other. Then:
# - no lost registration: every process registered through "/newProcess" under load points at
#   a real test-browser window whose title shows a profile's site, so the detection loop
#   records the site for each entry, and each entry's "/delProcess" then removes it once;
#   exactly one removal per registered process must appear, and since the browser's own
#   window still shows the site, none of them stops the site's plug-ins;
# - no deadlock: right after the load the API and a locked request answer within a bound;
# - memory: the resident size of the program's process after a warm-up round and after the
#   main round (the figures are printed), which must not keep growing.
# With PASSES "off" the stop and start passes are left out.
# Prints the figures, one line per check and "N passed, M failed".
#   load_e2e.sh DIST_DIR PNG_FILE WINE_DIR TEST_BIN_DIR [SECONDS [PASSES]]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") bin=$(abs "$4") seconds=${5:-20}
with_passes=${6:-on}
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-load-e2e.XXXXXX)
svc=VarnokLoadSvc
cleanup() {
  end_images VARNOK.exe chrome.exe vlplug.exe
  remove_test_service "$svc"
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

count_notices() { grep -c "\"title\":\"$1\"" "$trace" 2>/dev/null || true; }
MiB() { echo "$(($1 / 1024)).$(($1 % 1024 * 10 / 1024)) MiB"; }

app=$work/app
mkdir -p "$app/www" "$work/vendor" "$work/browser"
cp "$dist/VARNOK.exe" "$bin/tap/ProcessEvent.dll" "$app/"
cp "$png" "$app/www/varnok.png"
cp "$bin/varnok_test_service.exe" "$work/vendor/vlsvc.exe"
cp "$bin/varnok_test_plugin.exe" "$work/vendor/vlplug.exe"
cp "$bin/varnok_test_browser.exe" "$work/browser/chrome.exe"
add_test_service "$svc" "$work/vendor/vlsvc.exe"

cfg_on() {  # the settings that the load keeps writing: detection and notices stay on
  printf '{"DetectWeb":true,"BootOpenWeb":false,"RunAllStop":false,"RemoveNSSvc":false,"BootRun":false,"UseWinNoti":true,"ProbeIE":%s,"ProbeChrome":true,"ProbeFirefox":true,"ProbeOldEdge":true,"ProbeWhale":true}' "$1"
}
cfg_on true >"$app/config.json"
plug=$(json_escape "$(winpath "$work/vendor/vlplug.exe") -tray")
printf '{"Targets":[{"SiteName":"vbank","Process":[{"ProcessId":0,"Name":"vlplug.exe","CommandLine":"%s","Status":"","Description":""}],"Service":[{"ProcessId":0,"AcceptStop":true,"Name":"%s","Caption":"","PathName":"","State":"","Description":""}],"NsService":[]},{"SiteName":"vload","Process":[],"Service":[],"NsService":[]}]}' \
  "$plug" "$svc" >"$app/varnok.json"

trace=$work/trace.log
(cd "$work" && VARNOK_TRACE=$trace VARNOK_TEST_SECRET_FILE=$(winpath "$work/secret") wine "$app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null
 echo $? >"$work/varnok.status") &
check "program starts" wait_for 90 grep -qs '"event":"tray-shown"' "$trace"
port=$(trace_port "$trace")
base=http://127.0.0.1:$port
tok=$(page_token "$base")
auth=(-H "X-Varnok-Token: $tok")
comp=(-H "X-Varnok-Component: $(cat "$work/secret")")
check "the API token and the component's secret are known" \
  test "${#tok}" = 64 -a "$(wc -c <"$work/secret")" = 64
program_pid=$(pgrep -f -- "$(basename "$work").app.VARNOK.exe" | head -1)
rss() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$program_pid/status"; }
threads() { sed -n 's/^Threads:[[:space:]]*//p' "/proc/$program_pid/status"; }

# The window every load registration points at: a test browser showing the load site.
(wine "$work/browser/chrome.exe" --title "vload 부하 시험 - Chrome" >"$work/browser.out" 2>&1 </dev/null) &
check "the browser window is reported" wait_for 60 grep -q '"request":"/newProcess?p=' "$trace"
wh=$(sed -n 's/.*"request":"\/newProcess?p=[0-9]*&wh=\([0-9]*\)".*/\1/p' "$trace" | head -1)
check "and its site detected" wait_for 30 grep -q '"title":"실시간 감지 - 사이트 감지"' "$trace"
rss0=$(rss)
per_registrar=${VARNOK_LOAD_REGISTRATIONS:-15}  # new processes per registrar and round

# --- The clients. Each runs until the deadline and writes its counts to its own file.
reader() {  # reader N: the API's reads, three requests per connection
  local n=0 bad=0 code
  while [ $SECONDS -lt $deadline ]; do
    for code in $(curl -s "${auth[@]}" -o /dev/null -o /dev/null -o /dev/null -w '%{http_code}\n' \
      "$base/getVersion" \
      "$base/getConfig" "$base/getTargetList?_=$n"); do
      n=$((n + 1))
      [ "$code" = 200 ] || bad=$((bad + 1))
    done
  done
  echo "$n $bad" >"$round_dir/reader-$1"
}
writer() {  # settings and profile writes
  local n=0 bad=0 i=0 code
  while [ $SECONDS -lt $deadline ]; do
    i=$((i + 1))
    for code in $(curl -s "${auth[@]}" -o /dev/null -w '%{http_code}\n' \
      -G --data-urlencode "cfgjson=$(cfg_on $([ $((i % 2)) = 0 ] && echo true || echo false))" \
      "$base/saveConfig" --next "${auth[@]}" -o /dev/null -w '%{http_code}\n' -G \
      --data-urlencode "target={\"SiteName\":\"tmp$i\",\"Process\":[],\"Service\":[],\"NsService\":[]}" \
      "$base/newTarget" --next "${auth[@]}" -o /dev/null -w '%{http_code}\n' -G \
      --data-urlencode "siteName=tmp$i" "$base/delTarget"); do
      n=$((n + 1))
      [ "$code" = 200 ] || bad=$((bad + 1))
    done
  done
  echo "$n $bad" >"$round_dir/writer"
}
passes() {  # stop and start passes over all profiles, one after the other
  local n=0 bad=0 cmd code
  while [ $SECONDS -lt $deadline ]; do
    for cmd in stop start; do
      code=$(curl -s -m 120 "${auth[@]}" -o /dev/null -w '%{http_code}' "$base/allStopAndStart?cmd=$cmd")
      n=$((n + 1))
      [ "$code" = 200 ] || bad=$((bad + 1))
    done
  done
  echo "$n $bad" >"$round_dir/passes"
}
registrar() {  # registrar N: new processes on the load window, each registered once, among
  # repeated reports of a registered process and removals of processes never registered
  local n=0 bad=0 k=0 pid=$((round_base + $1 * 1000)) code
  while [ $SECONDS -lt $deadline ]; do
    if [ $k -lt "$per_registrar" ]; then
      k=$((k + 1))
      pid=$((round_base + $1 * 1000 + k))
      code=$(curl -s "${comp[@]}" -o /dev/null -w '%{http_code}' "$base/newProcess?p=$pid&wh=$wh")
      if [ "$code" = 200 ]; then echo "$pid" >>"$round_dir/registered"; else bad=$((bad + 1)); fi
      n=$((n + 1))
    fi
    for code in $(curl -s "${comp[@]}" -o /dev/null -o /dev/null -o /dev/null -w '%{http_code}\n' \
      "$base/newProcess?p=$pid&wh=$wh" \
      "$base/delProcess?p=$((round_base + 900000 + $1 * 1000 + n))" "$base/delProcess?p=x"); do
      n=$((n + 1))
      [ "$code" = 200 ] || bad=$((bad + 1))
    done
  done
  echo "$n $bad" >"$round_dir/registrar-$1"
}

total_requests=0 total_bad=0
# Removals of registered processes so far, as the trace counts them.
removals_done() {
  grep -F '"event":"browsers","op":"del"' "$trace" | grep -cF '"changed":"1"'
}
# round NAME SECONDS BASE_PID: one load round, then the checks on its registrations.
round() {
  local name=$1 i
  round_dir=$work/$name round_base=$3
  mkdir -p "$round_dir"
  : >"$round_dir/registered"
  local began=$SECONDS
  deadline=$((SECONDS + $2))
  local jobs=()
  for i in 1 2 3 4; do reader $i & jobs+=($!); done
  writer &
  jobs+=($!)
  if [ "$with_passes" = on ]; then
    passes &
    jobs+=($!)
  else
    echo "0 0" >"$round_dir/passes"
  fi
  for i in 1 2 3 4; do registrar $i & jobs+=($!); done
  # The resident size every 5 s of the round: the curve of its memory under load.
  (while [ $SECONDS -lt $deadline ]; do sleep 5; echo "$(($(rss) / 1024))" >>"$round_dir/curve"; done) &
  local sampler=$!
  wait "${jobs[@]}"
  kill "$sampler" 2>/dev/null
  wait "$sampler" 2>/dev/null
  echo "figures: $name round: resident MiB every 5 s: $(tr '\n' ' ' <"$round_dir/curve" 2>/dev/null)"
  local took=$((SECONDS - began)) requests=0 bad=0 f a b
  for f in "$round_dir"/reader-* "$round_dir"/writer "$round_dir"/passes "$round_dir"/registrar-*; do
    read -r a b <"$f"
    requests=$((requests + a)) bad=$((bad + b))
  done
  read -r a b <"$round_dir/passes"
  total_requests=$((total_requests + requests)) total_bad=$((total_bad + bad))
  local registered
  registered=$(wc -l <"$round_dir/registered")
  echo "figures: $name round: $requests requests in $took s by ${#jobs[@]} clients, $a passes," \
    "$registered processes registered, $bad not answered 200, $(threads) threads"
  check "$name: every request under load answered 200" test "$bad" = 0

  # No deadlock: the server and the profile lock answer at once after the load.
  local t0=$SECONDS
  check "$name: the API answers right after the load" \
    test "$(curl -s -m 15 "${auth[@]}" "$base/getVersion")" = 0.8
  check "$name: a request that takes the profile lock too" \
    bash -c "curl -s -m 15 -H 'X-Varnok-Token: $tok' '$base/getTargetList' | grep -q '\"SiteName\":\"vload\"'"
  echo "figures: $name: both answered within $((SECONDS - t0)) s"

  # A last registration shows when the detection loop has seen everything before it.
  local seen sentinel=$((round_base + 999999))
  seen=$(count_notices "실시간 감지 - 사이트 감지")
  curl -s "${comp[@]}" -o /dev/null "$base/newProcess?p=$sentinel&wh=$wh"
  echo "$sentinel" >>"$round_dir/registered"
  wait_for 60 bash -c "[ \$(grep -c '실시간 감지 - 사이트 감지' '$trace') -gt $seen ]"
  sleep 2

  # No lost registration: each registered process's removal is done once. The browser's own
  # window still shows the site, so none of them stops its plug-ins, and the registry is left
  # with that window alone.
  local ended dels expected pids
  ended=$(count_notices "실시간 감지 - 사이트 종료")
  dels=$(removals_done)
  expected=$((dels + registered + 1))
  split -n l/4 "$round_dir/registered" "$round_dir/del-"
  jobs=()
  for f in "$round_dir"/del-*; do
    (while read -r pid; do curl -s "${comp[@]}" -o /dev/null "$base/delProcess?p=$pid"; done <"$f") &
    jobs+=($!)
  done
  wait "${jobs[@]}"
  local t1=$SECONDS
  wait_for 300 bash -c "[ \$(grep -F '\"event\":\"browsers\",\"op\":\"del\"' '$trace' | grep -cF '\"changed\":\"1\"') -ge $expected ]"
  sleep 2
  local got
  got=$(removals_done)
  echo "figures: $name: $((got - dels)) of $((registered + 1)) registered processes removed," \
    "removals done in $((SECONDS - t1 - 2)) s"
  check "$name: no registration lost, none removed twice" test "$got" = "$expected"
  check "$name: the browser's own window is registered alone again" \
    bash -c "grep -F '\"event\":\"browsers\"' '$trace' | tail -1 | grep -qF '\"entries\":\"1\"'"
  check "$name: the site stays up while the browser's window shows it" \
    test "$(count_notices "실시간 감지 - 사이트 종료")" = "$ended"
  sleep 3
}

round warm-up $((seconds / 2 > 5 ? seconds / 2 : 5)) 100000
rss1=$(rss)
round main "$seconds" 200000
rss2=$(rss)
echo "figures: resident memory of VARNOK.exe: $(MiB "$rss0") idle, $(MiB "$rss1") after the" \
  "warm-up round, $(MiB "$rss2") after the main round; $total_requests requests in all"
check "memory flat: the main round added less than 16 MiB" test $((rss2 - rss1)) -lt 16384

check "the program is still serving" test "$(curl -s -m 15 "${auth[@]}" "$base/getVersion")" = 0.8
curl -s "${auth[@]}" -o /dev/null "$base/shutdown"
check "and ends on /shutdown with status 0" \
  wait_for 30 bash -c "[ \"\$(cat '$work/varnok.status' 2>/dev/null)\" = 0 ]"
finish
