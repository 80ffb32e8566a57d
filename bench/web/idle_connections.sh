#!/usr/bin/env bash
# Memory of VARNOK.exe under Wine with many idle connections: its private and resident memory
# idle, then with 5,000 loopback connections opened at once that never send a request (the
# server keeps at most 1,024 of them and closes the longest idle for each newcomer), whether
# "/getVersion" is answered beside them and how fast, and its memory again once they are
# closed. Three rounds. Prints figures; not a test.
#   idle_connections.sh BUILD_DIR [CONNECTIONS [ROUNDS]]   (BUILD_DIR = build/windows)
# Uses its own Wine environment (/tmp/varnok-idle-conn-wine) and leaves it running; ends by
# itself in a few minutes.
set -u
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: idle_connections.sh BUILD_DIR [CONNECTIONS [ROUNDS]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
connections=${2:-5000}
rounds=${3:-3}
ulimit -n 65536 2>/dev/null || true  # both sides hold thousands of sockets
. "$repo/tests/e2e/lib.sh"
winedir=/tmp/varnok-idle-conn-wine
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-idle-conn.XXXXXX)
cleanup() {
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/app/www"
cp "$build/dist/VARNOK.exe" "$build/dist/ProcessEvent.dll" "$work/app/"
cp "$build/res/varnok.png" "$work/app/www/"
settings_json DetectWeb=true >"$work/app/config.json"
trace=$work/trace.log
(cd "$work" && VARNOK_TRACE=$trace exec wine "$work/app/VARNOK.exe" >/dev/null 2>&1 </dev/null) &
if ! wait_for 90 grep -qs '"event":"tray-shown"' "$trace"; then
  echo "idle_connections: VARNOK did not start" >&2
  exit 1
fi
port=$(trace_port "$trace")
pid=$(pgrep -f -- "$(basename "$work").app.VARNOK.exe" | head -1)
base=http://127.0.0.1:$port
api_session "$base" "$work/token"
api_get "$work/token" "$base/getVersion" -o /dev/null
sleep 3

kib() { awk -v f="$2" '$1 == f":" { print $2 }' "/proc/$pid/$1"; }
private() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' "/proc/$pid/smaps_rollup"; }
show() {
  printf 'figures: %-28s private %6s KiB, resident %6s KiB, %s threads\n' "$1" "$(private)" \
    "$(kib status VmRSS)" "$(kib status Threads)"
}
show "idle"

for r in $(seq "$rounds"); do
  # Opens the connections at once, asks "/getVersion" on a fresh one while they are held, and
  # holds them until told to close.
  python3 - "$port" "$connections" "$(cat "$work/token")" "$work/hold" "$work/held" <<'EOF' &
import os, socket, sys, time
port, count, token, hold, held = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
socks, failed = [], 0
for _ in range(count):
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect_ex(("127.0.0.1", port))
        socks.append(s)
    except OSError:
        failed += 1
time.sleep(2)
t0 = time.monotonic()
c = socket.create_connection(("127.0.0.1", port), timeout=30)
c.sendall(("GET /getVersion HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Varnok-Token: %s\r\n"
           "Connection: close\r\n\r\n" % (port, token)).encode())
reply = b""
while True:
    part = c.recv(4096)
    if not part:
        break
    reply += part
took = (time.monotonic() - t0) * 1000
ok = reply.startswith(b"HTTP/1.1 200") and reply.endswith(b"0.8")
with open(held, "w") as f:
    f.write("%d opened (%d failed), /getVersion %s in %.0f ms\n"
            % (len(socks), failed, "answered" if ok else "NOT answered", took))
while not os.path.exists(hold):
    time.sleep(0.2)
for s in socks:
    s.close()
EOF
  holder=$!
  wait_for 120 test -s "$work/held" || true
  echo "figures: round $r: $(cat "$work/held" 2>/dev/null || echo "no answer")"
  show "round $r, connections held"
  : >"$work/hold"
  wait "$holder"
  rm -f "$work/hold" "$work/held"
  sleep 5
  show "round $r, after they closed"
done
