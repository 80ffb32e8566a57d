#!/usr/bin/env bash
# Idle footprint of VARNOK under Wine, beside a minimal tray program (tray_baseline.exe) in the
# same run: private memory, resident memory and CPU time once start-up is over, and where the
# anonymous memory lies (thread stacks, the program's image, the rest; VARNOK's own heap
# after each step of start-up, from its trace).
#   idle_bench.sh BUILD_DIR        (BUILD_DIR = build/windows, built with the windows preset)
# Environment (all optional):
#   IDLE_SETTLE_S   seconds to wait after both icons are up before sampling (default 5)
#   IDLE_WINDOW_S   length of the sampling window in seconds (default 30)
#   IDLE_DETAIL=1   also print where each process's private memory lies (per mapping)
#   IDLE_WINE_DIR   Wine environment to use instead of BUILD_DIR/wine (VARNOK is a single
#                   instance per prefix: while this runs, another VARNOK started in the same
#                   prefix quits at once)
# Starts the Wine environment if needed and leaves it running; stop it with
#   scripts/wine-env.sh stop BUILD_DIR/wine
# Ends by itself in under two minutes. Only the two processes it started are stopped.
set -u

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: idle_bench.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
settle_s=${IDLE_SETTLE_S:-5}
window_s=${IDLE_WINDOW_S:-30}
detail=${IDLE_DETAIL:-0}
t_begin=$SECONDS
# Start-up (env + both programs) must be over by this many seconds after the script began, so
# that settle + window + stopping still fit in two minutes.
startup_budget_s=$((112 - settle_s - window_s - 5))
if [ "$startup_budget_s" -lt 20 ]; then
  echo "idle_bench: settle + window too long for the two-minute bound" >&2
  exit 2
fi

for f in dist/VARNOK.exe dist/ProcessEvent.dll res/varnok.png bench/tray_baseline.exe; do
  if [ ! -f "$build/$f" ]; then
    echo "idle_bench: $build/$f is missing (build with the windows preset first)" >&2
    exit 2
  fi
done

env_dir=${IDLE_WINE_DIR:-$build/wine}
env_log=$(mktemp /tmp/idle-bench-env.XXXXXX)
if ! timeout 40 "$repo/scripts/wine-env.sh" start "$env_dir" >"$env_log" 2>&1 </dev/null; then
  echo "idle_bench: the Wine environment did not start within 40 s:" >&2
  cat "$env_log" >&2
  rm -f "$env_log"
  exit 1
fi
rm -f "$env_log"
export WINEPREFIX=$env_dir/prefix WINEDEBUG=-all WINEARCH=win64
DISPLAY=$(cat "$env_dir/display")
export DISPLAY

# Another VARNOK in this prefix holds the single-instance mutex: ours would quit at once.
for p in $(pgrep -f 'VARNOK\.exe' || true); do
  if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
    echo "idle_bench: a VARNOK.exe (pid $p) already runs in $WINEPREFIX; try again later" >&2
    exit 1
  fi
done

stage=$(mktemp -d /tmp/varnok-idle.XXXXXX)
mkdir -p "$stage/www"
cp "$build/dist/VARNOK.exe" "$build/dist/ProcessEvent.dll" "$stage/"
cp "$build/res/varnok.png" "$stage/www/varnok.png"
cp "$build/bench/tray_baseline.exe" "$stage/"
stage_name=$(basename "$stage")

varnok_wine=
base_wine=
vpid=
bpid=
stopped=0
stop_all() {
  local p
  [ $stopped = 1 ] && return
  stopped=1
  for p in $vpid $bpid; do kill "$p" 2>/dev/null; done
  for _ in $(seq 20); do
    local alive=0
    for p in $vpid $bpid; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.1
  done
  for p in $vpid $bpid $varnok_wine $base_wine; do kill -9 "$p" 2>/dev/null; done
  { wait; } 2>/dev/null
  rm -rf "$stage"
}
trap 'stop_all' EXIT
trap 'exit 130' INT TERM

: >"$stage/trace.jsonl"
(cd "$stage" && VARNOK_TRACE="$stage/trace.jsonl" exec wine "$stage/VARNOK.exe" \
  >"$stage/varnok.out" 2>&1 </dev/null) &
varnok_wine=$!
(cd "$stage" && TRAY_BASELINE_MARK="$stage/baseline.mark" exec wine "$stage/tray_baseline.exe" \
  >"$stage/baseline.out" 2>&1 </dev/null) &
base_wine=$!

# The Linux process of a program of the stage, found in ps by its path: the Windows one
# (Z:\tmp\...) or, for a program started as "wine /tmp/.../prog.exe", the one it was given.
# Only a process running Wine's loader counts (not the wine launcher script on its way).
find_pid() {
  local p
  for p in $(ps -eo pid=,args= | awk -v stage="$stage_name" -v exe="$1" '
      { line = tolower($0) }
      index(line, tolower(stage "\\" exe)) || index(line, tolower(stage "/" exe)) { print $1 }'); do
    case $(readlink "/proc/$p/exe" 2>/dev/null) in
      */wine64* | */wine-preloader* | */wine64-preloader* | */wine) echo "$p"; return ;;
    esac
  done
}

varnok_ready=0
base_ready=0
while [ $((SECONDS - t_begin)) -lt "$startup_budget_s" ]; do
  grep -q '"tray-shown"' "$stage/trace.jsonl" 2>/dev/null && varnok_ready=1
  grep -q 'icon-added' "$stage/baseline.mark" 2>/dev/null && base_ready=1
  if grep -q 'icon-failed' "$stage/baseline.mark" 2>/dev/null; then break; fi
  if grep -q '"fatal"' "$stage/trace.jsonl" 2>/dev/null; then break; fi
  if [ $varnok_ready = 1 ] && [ $base_ready = 1 ]; then
    vpid=$(find_pid VARNOK.exe)
    bpid=$(find_pid tray_baseline.exe)
    [ -n "$vpid" ] && [ -n "$bpid" ] && break
  fi
  # wine returns when the program ends; an ended program will not become ready.
  if ! kill -0 "$varnok_wine" 2>/dev/null && [ $varnok_ready = 0 ]; then break; fi
  if ! kill -0 "$base_wine" 2>/dev/null && [ $base_ready = 0 ]; then break; fi
  sleep 0.2
done
t_ready=$((SECONDS - t_begin))

if [ $varnok_ready = 0 ] || [ $base_ready = 0 ] || [ -z "$vpid" ] || [ -z "$bpid" ]; then
  echo "idle_bench: start-up did not finish after ${t_ready} s" \
       "(VARNOK tray-shown=$varnok_ready pid=${vpid:-none};" \
       "baseline icon=$base_ready pid=${bpid:-none})" >&2
  echo "--- VARNOK trace:" >&2; cat "$stage/trace.jsonl" >&2
  echo "--- VARNOK output:" >&2; tail -n 20 "$stage/varnok.out" >&2
  echo "--- baseline output:" >&2; tail -n 20 "$stage/baseline.out" >&2
  stop_all
  exit 1
fi

sleep "$settle_s"

# field NAME of /proc/PID/smaps_rollup, in KiB
rollup() { awk -v k="$2:" '$1 == k { print $2; exit }' "/proc/$1/smaps_rollup"; }
private_kib() { echo $(( $(rollup "$1" Private_Clean) + $(rollup "$1" Private_Dirty) )); }
# utime + stime of the whole process (all its threads), in clock ticks
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
threads() { awk '$1 == "Threads:" { print $2 }' "/proc/$1/status"; }
# voluntary + involuntary context switches summed over the live threads: wake-ups
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '$1 ~ /ctxt_switches:$/ { n += $2 } END { print n + 0 }'
}

for p in $vpid $bpid; do
  if [ ! -r "/proc/$p/smaps_rollup" ]; then
    echo "idle_bench: /proc/$p/smaps_rollup cannot be read" >&2
    stop_all
    exit 1
  fi
done

hz=$(getconf CLK_TCK)
v_cpu0=$(cpu_ticks "$vpid"); b_cpu0=$(cpu_ticks "$bpid")
v_sw0=$(switches "$vpid"); b_sw0=$(switches "$bpid")
v_priv0=$(private_kib "$vpid"); b_priv0=$(private_kib "$bpid")
t0=$(date +%s%N)
sleep "$window_s"
v_cpu1=$(cpu_ticks "$vpid"); b_cpu1=$(cpu_ticks "$bpid")
v_sw1=$(switches "$vpid"); b_sw1=$(switches "$bpid")
t1=$(date +%s%N)
for p in $vpid $bpid; do
  if [ -z "$v_cpu1" ] || [ -z "$b_cpu1" ] || [ ! -r "/proc/$p/smaps_rollup" ]; then
    echo "idle_bench: pid $p ended during the sampling window" >&2
    exit 1
  fi
done
v_priv1=$(private_kib "$vpid"); b_priv1=$(private_kib "$bpid")
v_rss=$(rollup "$vpid" Rss); b_rss=$(rollup "$bpid" Rss)
v_anon=$(rollup "$vpid" Anonymous); b_anon=$(rollup "$bpid" Anonymous)
v_thr=$(threads "$vpid"); b_thr=$(threads "$bpid")
window_ms=$(( (t1 - t0) / 1000000 ))

row() {  # name private0 private1 anon rss ticks0 ticks1 switches0 switches1 threads
  awk -v n="$1" -v p0="$2" -v p1="$3" -v a="$4" -v r="$5" -v c0="$6" -v c1="$7" \
      -v s0="$8" -v s1="$9" -v th="${10}" -v hz="$hz" -v w="$window_ms" 'BEGIN {
    ms = (c1 - c0) * 1000 / hz
    printf "%-16s %12d %12d %10d %10d %8d %10.3f %9d %8d\n", n, p1, a, r, p1 - p0, ms,
           100 * ms / w, s1 - s0, th
  }'
}

echo "idle_bench: both icons up ${t_ready} s after the script began, settled ${settle_s} s, window ${window_ms} ms" \
     "(CPU resolution $((1000 / hz)) ms)"
echo "  VARNOK        pid $vpid  $(ps -o args= -p "$vpid")"
echo "  tray_baseline pid $bpid  $(ps -o args= -p "$bpid")"
printf "%-16s %12s %12s %10s %10s %8s %10s %9s %8s\n" process "private KiB" "anon KiB" \
       "RSS KiB" "growth" "CPU ms" "CPU %core" "wake-ups" threads
row VARNOK "$v_priv0" "$v_priv1" "$v_anon" "$v_rss" "$v_cpu0" "$v_cpu1" "$v_sw0" "$v_sw1" "$v_thr"
row tray_baseline "$b_priv0" "$b_priv1" "$b_anon" "$b_rss" "$b_cpu0" "$b_cpu1" "$b_sw0" "$b_sw1" \
    "$b_thr"
awk -v v="$v_priv1" -v b="$b_priv1" -v va="$v_anon" -v ba="$b_anon" -v vr="$v_rss" -v br="$b_rss" \
  'BEGIN { printf "ratio VARNOK/baseline: private %.2f  (anon %.2f, RSS %.2f)\n", v / b, va / ba, vr / br }'
echo "(private = Private_Clean + Private_Dirty of smaps_rollup at the end of the window;" \
     "growth = its change over the window; wake-ups = context switches in the window)"

# Anonymous memory by part, in KiB: "stacks" (the regions that hold a live thread's stack
# pointer, as /proc/PID/task/*/syscall gives it while the thread waits; Wine keeps the stack of
# the thread that ended last mapped until another one ends, which shows as "other"), "image"
# (pages of the program's own files that were written to: relocations and data) and "other"
# (the heaps, Wine's and the system libraries' own).
# Prints: stacks KiB, stack regions, image KiB, other KiB
anon_parts() {
  local pid=$1 sps
  sps=$(cat /proc/"$pid"/task/*/syscall 2>/dev/null | awk 'NF >= 3 { print $(NF - 1) }')
  awk -v sps="$sps" -v stage="$stage_name" '
    function hex(t,   v, i) {  # addresses fit a double exactly (47 bits)
      sub(/^0x/, "", t); v = 0
      for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1
      return v
    }
    BEGIN { n = split(sps, s, "\n"); for (i = 1; i <= n; i++) sp[i] = hex(s[i]) }
    /^[0-9a-f]+-[0-9a-f]+ / {
      split($1, r, "-"); lo = hex(r[1]); hi = hex(r[2])
      kind = "other"
      if (index(tolower($0), tolower(stage))) kind = "image"
      else for (i = 1; i <= n; i++) if (sp[i] >= lo && sp[i] < hi) { kind = "stacks"; regions++; break }
      next
    }
    $1 == "Anonymous:" { kib[kind] += $2 }
    END { printf "%d %d %d %d\n", kib["stacks"], regions, kib["image"], kib["other"] }
  ' "/proc/$pid/smaps"
}
read -r v_stacks v_regions v_image v_other < <(anon_parts "$vpid")
read -r b_stacks b_regions b_image b_other < <(anon_parts "$bpid")
echo
echo "anonymous KiB by part:"
printf "%-16s %10s %8s %10s %10s\n" process stacks regions image other
printf "%-16s %10d %8d %10d %10d\n" VARNOK "$v_stacks" "$v_regions" "$v_image" "$v_other"
printf "%-16s %10d %8d %10d %10d\n" tray_baseline "$b_stacks" "$b_regions" "$b_image" "$b_other"
# The heap in use as VARNOK itself counts it (the blocks of all its heaps) after each step of
# start-up, from its trace; "ready" is after the icon shows what runs.
heap_line=$(grep -F '"event":"startup-heap"' "$stage/trace.jsonl" | tail -1)
if [ -n "$heap_line" ]; then
  field() { sed -n "s/.*\"$1\":\"\([0-9]*\)\".*/\1/p" <<<"$heap_line"; }
  echo "VARNOK heap in use after each start-up step, KiB (the server's task sets itself up" \
       "beside the later ones):"
  printf "  %-10s %8d\n" stores $(($(field stores) / 1024)) port $(($(field port) / 1024)) \
         component $(($(field component) / 1024)) icon $(($(field icon) / 1024)) \
         ready $(($(field ready) / 1024))
  echo "  blocks at ready: $(field blocks)"
else
  echo "VARNOK traced no heap figures"
fi

# Where the private memory lies: per mapped file, anonymous memory by kind.
breakdown() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = ""
      for (i = 6; i <= NF; i++) name = name (i > 6 ? " " : "") $i
      if (name == "") name = "[anonymous]"
      sub(/.*\//, "", name)
      next
    }
    $1 == "Private_Clean:" || $1 == "Private_Dirty:" { priv[name] += $2 }
    END { for (n in priv) if (priv[n] > 0) printf "%10d  %s\n", priv[n], n }
  ' "/proc/$1/smaps" | sort -rn
}
if [ "$detail" = 1 ]; then
  echo
  echo "private KiB by mapping, VARNOK:"
  breakdown "$vpid"
  echo
  echo "private KiB by mapping, tray_baseline:"
  breakdown "$bpid"
fi

stop_all
echo "idle_bench: done in $((SECONDS - t_begin)) s (the Wine environment keeps running)"
exit 0
