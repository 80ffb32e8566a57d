#!/usr/bin/env bash
# Hard kills while the profile file "varnok.json" and the settings file "config.json" are being
# rewritten: after every SIGKILL each file must hold exactly the content from before or after
# the write in flight, never a torn or mixed one, and the next run must load it.
#
#   kill_e2e.sh writer STORE_WRITER_EXE WINE_DIR KILLS
#       kills store_writer.exe (the program's own store code over the real Windows file layer,
#       rewriting both files as fast as it can) KILLS times at random moments;
#   kill_e2e.sh program DIST_DIR PNG_FILE WINE_DIR KILLS
#       kills VARNOK.exe itself KILLS times while a client drives "/newTarget", "/delTarget"
#       and "/saveConfig" one request at a time.
#
# Both write a journal line before each write ("T F L F' L'": profiles pad, kF..kL become
# pad, kF'..kL'; "C S S'": settings text S becomes S'), so the content on either side of the
# write in flight is known. VARNOK_KILL_SEED fixes the random moments. Prints one line per
# failed kill, the figures, and "N passed, M failed".
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
mode=$1
shift
case $mode in
  writer) writer=$(abs "$1") winedir=$(abs "$2") kills=$3 ;;
  program) dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3") kills=$4 ;;
  *)
    echo "usage: kill_e2e.sh writer EXE WINE_DIR KILLS | program DIST PNG WINE_DIR KILLS" >&2
    exit 2
    ;;
esac
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-kill-e2e.XXXXXX)
app=$work/app
mkdir -p "$app/www"
client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  for pid in $(own_pids); do kill -9 "$pid" 2>/dev/null; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

seed=${VARNOK_KILL_SEED:-$$}
RANDOM=$seed

# The Linux processes of the Windows program under test: those whose command line holds the
# path of its copy in this run's own folder (Wine shows it as a Windows path).
if [ "$mode" = writer ]; then exe_name=store_writer.exe; else exe_name=VARNOK.exe; fi
exe_pattern="$(basename "$work").app.$exe_name"
own_pids() { pgrep -f -- "$exe_pattern"; }
none_left() { [ -z "$(own_pids)" ]; }

# --- The contents that the two files may hold.
pad=$(head -c 262144 /dev/zero | tr '\0' x)
cpad=$(head -c 65536 /dev/zero | tr '\0' c)
pad_target='{"SiteName":"pad","Process":[{"ProcessId":0,"Name":"pad.exe","CommandLine":"'$pad'","Status":"","Description":""}],"Service":[],"NsService":[]}'
site() { printf '{"SiteName":"k%s","Process":[],"Service":[],"NsService":[]}' "$1"; }
targets_text() {  # targets_text FIRST LAST
  local s='{"Targets":['$pad_target n
  for ((n = $1; n <= $2; n++)); do s+=",$(site "$n")"; done
  printf '%s]}' "$s"
}
config_text() {  # config_text SEQ, as store_writer.cpp builds it
  local ie=false
  [ $(($1 % 2)) = 0 ] && ie=true
  printf '{"DetectWeb":false,"BootOpenWeb":false,"RunAllStop":false,"RemoveNSSvc":false,"BootRun":false,"UseWinNoti":false,"ProbeIE":%s,"ProbeChrome":true,"ProbeFirefox":true,"ProbeOldEdge":true,"ProbeWhale":true,"Pad":"%s:%s"}' \
    "$ie" "$1" "$cpad"
}

first=1 last=0 seq=0  # the files' content as last checked
targets_text $first $last >"$app/varnok.json"
config_text $seq >"$app/config.json"

# --- After a kill: each file is the content of one side of its last journal line.
old_count=0 new_count=0 bad=0
same() { cmp -s "$1" <(printf '%s' "$2"); }
keep_bad() {  # keep_bad FILE KILL: a copy for the failure report
  cp "$1" "$work/bad-$2-$(basename "$1")"
  echo "  kill $2: $(basename "$1") holds $(stat -c %s "$1") bytes, starting $(head -c 60 "$1")"
}
check_files() {  # check_files JOURNAL KILL
  local t c
  t=$(grep '^T ' "$1" 2>/dev/null | tail -1)
  c=$(grep '^C ' "$1" 2>/dev/null | tail -1)
  if [ -z "$t" ]; then t="T $first $last $first $last"; fi
  if [ -z "$c" ]; then c="C $seq $seq"; fi
  read -r _ f0 l0 f1 l1 <<<"$t"
  read -r _ s0 s1 <<<"$c"
  local ok=0
  if same "$app/varnok.json" "$(targets_text "$f1" "$l1")"; then
    first=$f1 last=$l1
    [ "$t" = "T $f0 $l0 $f1 $l1" ] && [ "$f0 $l0" != "$f1 $l1" ] && new_count=$((new_count + 1))
  elif same "$app/varnok.json" "$(targets_text "$f0" "$l0")"; then
    first=$f0 last=$l0 old_count=$((old_count + 1))
  else
    echo "FAIL kill $2: varnok.json is neither k$f0..k$l0 nor k$f1..k$l1"
    keep_bad "$app/varnok.json" "$2"
    ok=1
  fi
  if same "$app/config.json" "$(config_text "$s1")"; then
    seq=$s1
  elif same "$app/config.json" "$(config_text "$s0")"; then
    seq=$s0
  else
    echo "FAIL kill $2: config.json is neither settings text $s0 nor $s1"
    keep_bad "$app/config.json" "$2"
    ok=1
  fi
  if [ $ok != 0 ]; then  # go on from known content
    targets_text $first $last >"$app/varnok.json"
    config_text $seq >"$app/config.json"
  fi
  return $ok
}

# --- One run of the writer, killed at a random moment once it is writing.
writing_or_ended() { [ -s "$1" ] || { [ -n "$2" ] && [ -f "$2" ]; }; }
kill_when_writing() {  # kill_when_writing JOURNAL MAX_DELAY_MS [STATUS_FILE]
  wait_for 60 writing_or_ended "$1" "${3:-}" || return 1
  [ -n "${3:-}" ] && [ -f "$3" ] && return 1  # it ended by itself
  sleep "$(printf '0.%03d' $((RANDOM % $2)))"
  local pids
  pids=$(own_pids)
  [ -n "$pids" ] || return 1
  kill -9 $pids
}

run_writer() {  # run_writer KILL
  local journal=$work/journal-$1
  rm -f "$work/writer.status"
  (cd "$app" && wine "$app/store_writer.exe" "$(winpath "$journal")" $first $last $seq \
     >"$work/writer.out" 2>&1 </dev/null
   echo $? >"$work/writer.status") 2>/dev/null &
  local runner=$!
  kill_when_writing "$journal" 400 "$work/writer.status" ||
    { echo "FAIL kill $1: the writer did not write"; cat "$work/writer.out"; }
  wait "$runner"
  if [ "$(cat "$work/writer.status")" = 3 ]; then
    echo "FAIL kill $1: the writer did not load what the files held"; cat "$work/writer.out"
    return 1
  fi
  check_files "$journal" "$1"
}

# --- One run of the program with a client that writes one request at a time.
start_program() {  # start_program TRACE
  (cd "$work" && VARNOK_TRACE=$1 wine "$app/VARNOK.exe" >"$work/varnok.out" 2>&1 </dev/null) \
    2>/dev/null &
  wait_for 90 grep -qs '"event":"started"' "$1" || return 1
  port=$(trace_port "$1")
  base=http://127.0.0.1:$port
  wait_for 30 curl -s -f -o "$work/page" "$base/" || return 1
  tok=$(token_in "$work/page")
}

client() {  # client JOURNAL: target and settings writes, one at a time, until one fails
  local f=$first l=$last s=$seq n code
  for ((n = 0; n < 100000; n++)); do
    if [ $((n % 2)) = 0 ]; then
      if [ $((l - f + 1)) -lt 4 ]; then
        echo "T $f $l $f $((l + 1))" >>"$1"
        l=$((l + 1))
        code=$(curl -s -H "X-Varnok-Token: $tok" -G --data-urlencode "target=$(site $l)" -o /dev/null \
          -w '%{http_code}' "$base/newTarget")
      else
        echo "T $f $l $((f + 1)) $l" >>"$1"
        code=$(curl -s -H "X-Varnok-Token: $tok" -G --data-urlencode "siteName=k$f" -o /dev/null \
          -w '%{http_code}' "$base/delTarget")
        f=$((f + 1))
      fi
    else
      echo "C $s $((s + 1))" >>"$1"
      s=$((s + 1))
      config_text $s >"$work/cfg"
      code=$(curl -s -H "X-Varnok-Token: $tok" --data-urlencode "cfgjson@$work/cfg" -o /dev/null \
        -w '%{http_code}' "$base/saveConfig")
    fi
    [ "$code" = 200 ] || return 0
  done
}

run_program() {  # run_program KILL
  local journal=$work/journal-$1 trace=$work/trace-$1 runner
  if ! start_program "$trace"; then
    echo "FAIL kill $1: the program did not start"
    return 1
  fi
  client "$journal" &
  client_pid=$!
  # Kill once a few writes have gone through, at a random moment of the next ones.
  wait_for 60 bash -c "[ \$(wc -l 2>/dev/null <'$journal' || echo 0) -ge 3 ]"
  kill_when_writing "$journal" 900 || echo "FAIL kill $1: no program to kill"
  wait_for 30 bash -c "! kill -0 $client_pid 2>/dev/null"
  kill "$client_pid" 2>/dev/null
  wait "$client_pid" 2>/dev/null
  client_pid=""
  wait_for 30 none_left
  check_files "$journal" "$1"
}

if [ "$mode" = writer ]; then
  cp "$writer" "$app/store_writer.exe"
else
  install_app "$app" "$dist" "$png"
fi

echo "seed $seed, $kills kills of $exe_name"
started=$SECONDS
for ((k = 1; k <= kills; k++)); do
  if [ "$mode" = writer ]; then run_writer "$k"; else run_program "$k"; fi || bad=$((bad + 1))
done
elapsed=$((SECONDS - started))
ops=$(cat "$work"/journal-* 2>/dev/null | wc -l)

echo "figures: $kills kills in ${elapsed} s, $ops writes begun; profile file after a kill:" \
  "$new_count times the write in flight had landed, $old_count times the earlier content"
check "every one of $kills kills left both files whole (old or new content)" test "$bad" = 0
# Enough kills land on both sides of a write to show that the moments are spread over it.
[ "$kills" -ge 100 ] &&
  check "kills landed on both sides of the writes" test $((old_count > 0 && new_count > 0)) = 1
check "no backup of an unreadable profile file was ever needed" \
  bash -c "! ls '$app'/varnok.json.bak* >/dev/null 2>&1"
finish
