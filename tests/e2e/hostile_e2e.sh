#!/usr/bin/env bash
# Hostile requests against VARNOK.exe under Wine: oversized request lines, headers and bodies,
# malformed HTTP, cross-site and DNS-rebinding attempts, a peer other than 127.0.0.1, idle
# half-sent requests, and in developer mode ("--dev-web") paths that try to leave ./www. Each
# must be refused as the server is designed to (status and body), change nothing, and leave the
# program serving. Prints one line per check and "N passed, M failed".
# The admin API and the component's endpoints without the page's token or the component's
# secret are refused too, and so is a CORS preflight.
#   hostile_e2e.sh DIST_DIR PNG_FILE WINE_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
dist=$(abs "$1") png=$(abs "$2") winedir=$(abs "$3")
wine_session "$winedir" || exit 1
work=$(mktemp -d /tmp/varnok-hostile-e2e.XXXXXX)
cleanup() {
  for fd in "${idle[@]:-}"; do [ -n "$fd" ] && eval "exec $fd>&-"; done 2>/dev/null
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
idle=()

app=$work/app
mkdir -p "$app/www/sub"
install_app "$app" "$dist" "$png"
dev_index='DEV INDEX <meta name="varnok-token" content="__VARNOK_TOKEN__">'
printf '%s' "$dev_index" >"$app/www/index.html"
printf 'SUB PAGE' >"$app/www/sub/page.txt"
printf 'SECRET OUTSIDE' >"$work/secret.txt"
cfg='{"DetectWeb":false,"BootOpenWeb":false,"RunAllStop":false,"RemoveNSSvc":false,"BootRun":false,"UseWinNoti":false,"ProbeIE":true,"ProbeChrome":true,"ProbeFirefox":true,"ProbeOldEdge":true,"ProbeWhale":true,"BootHold":false}'
printf '%s' "$cfg" >"$app/config.json"
profiles='{"Targets":[{"SiteName":"keep","Process":null,"Service":null,"NsService":null}]}'
printf '%s' "$profiles" >"$app/varnok.json"

start() {  # start TRACE [ARGS...]: the program in the background, its status in TRACE.status
  local trace=$1
  shift
  (cd "$work" && VARNOK_TRACE=$trace wine "$app/VARNOK.exe" "$@" >"$trace.out" 2>&1 </dev/null
   echo $? >"$trace.status") &
  wait_for 90 grep -qs '"event":"started"' "$trace" || return 1
  port=$(trace_port "$trace")
  base=http://127.0.0.1:$port host="127.0.0.1:$port"
  wait_for 30 curl -s -f -o "$work/page" "$base/" || return 1
  tok=$(token_in "$work/page")
  auth=(-H "X-Varnok-Token: $tok")
}
exited() { [ -f "$1.status" ]; }
version_ok() { [ "$(curl -s -m 10 "${auth[@]}" "$base/getVersion")" = 0.8 ]; }

# reply NAME STATUS BODY CURL_ARGS...: status and whole body of one request through curl.
reply() {
  local name=$1 status=$2 body=$3
  shift 3
  local got
  got=$(curl -s -m 20 -o "$work/body" -w '%{http_code}' "$@")
  if [ "$got" = "$status" ] && [ "$(cat "$work/body"; echo .)" = "$body." ]; then
    check "$name" true
  else
    check "$name (got $got: $(head -c 80 "$work/body"))" false
  fi
}

# raw NAME STATUS BODY FILE: the bytes of FILE sent as they are on a connection of their own;
# the reply must have that status and body.
raw() {
  local name=$1 status=$2 body=$3 file=$4
  (
    trap '' PIPE
    exec 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
    cat "$file" >&3 2>/dev/null
    timeout 20 cat <&3 >"$work/raw.out" 2>/dev/null
  )
  local got_status got_body
  got_status=$(head -1 "$work/raw.out" | cut -d' ' -f2)
  got_body=$(sed '1,/^\r$/d' "$work/raw.out"; echo .)
  if [ "$got_status" = "$status" ] && [ "$got_body" = "$body." ]; then
    check "$name" true
  else
    check "$name (got $(head -1 "$work/raw.out" | tr -d '\r'): $(sed '1,/^\r$/d' "$work/raw.out" | head -c 80))" false
  fi
}
req() { printf '%b' "$1" >"$work/req"; echo "$work/req"; }
filler() { head -c "$1" /dev/zero | tr '\0' a; }

# --- Normal mode.
check "program starts" start "$work/normal.trace"

# Oversized: the request line and headers together may take 1 MB (a capture sends a whole
# profile in the query), no more; a body may take 8 MB.
{ printf 'GET /getVersion?pad=%s HTTP/1.1\r\nHost: %s\r\nX-Varnok-Token: %s\r\nConnection: close\r\n\r\n' \
    "$(filler 1000000)" "$host" "$tok"; } >"$work/big"
raw "a request line just under 1 MB is served" 200 "0.8" "$work/big"
{ printf 'GET /getVersion?pad=%s HTTP/1.1\r\nHost: %s\r\n\r\n' "$(filler 1100000)" "$host"; } >"$work/big"
raw "a request line over 1 MB: 431" 431 "431 Request Header Fields Too Large" "$work/big"
{ printf 'GET /getVersion HTTP/1.1\r\nHost: %s\r\nX-Big: %s\r\n\r\n' "$host" "$(filler 1100000)"; } >"$work/big"
raw "one header over 1 MB: 431" 431 "431 Request Header Fields Too Large" "$work/big"
{ printf 'GET /getVersion HTTP/1.1\r\nHost: %s\r\n' "$host"
  for i in $(seq 2000); do printf 'X-Many-%d: %s\r\n' "$i" "$(filler 600)"; done
  printf '\r\n'; } >"$work/big"
raw "2000 headers of 600 bytes: 431" 431 "431 Request Header Fields Too Large" "$work/big"
raw "a body announced over 8 MB: 413 before it is sent" 413 "413 Request Entity Too Large" \
  "$(req "POST /saveConfig HTTP/1.1\r\nHost: $host\r\nContent-Length: 9000000\r\n\r\n")"
rm -f "$work/big"

# Malformed HTTP: 400 and the connection closed.
bad="400 Bad Request"
while IFS='|' read -r name text; do
  raw "malformed: $name: 400" 400 "$bad" "$(req "$text")"
done <<EOF
not HTTP at all|GARBAGE\r\n\r\n
a header line without a colon|GET /getVersion HTTP/1.1\r\nHost: $host\r\nNoColonHere\r\n\r\n
a Content-Length that is not a number|POST /getVersion HTTP/1.1\r\nHost: $host\r\nContent-Length: abc\r\n\r\n
two different Content-Lengths|POST /getVersion HTTP/1.1\r\nHost: $host\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab
a broken chunk size|POST /getVersion HTTP/1.1\r\nHost: $host\r\nX-Varnok-Token: $tok\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n
chunk lines that end in a bare line feed|POST /getVersion HTTP/1.1\r\nHost: $host\r\nX-Varnok-Token: $tok\r\nTransfer-Encoding: chunked\r\n\r\n5\nhello\n0\n\n
a target in absolute form|GET http://evil.example/getVersion HTTP/1.1\r\nHost: $host\r\n\r\n
the asterisk target|OPTIONS * HTTP/1.1\r\nHost: $host\r\n\r\n
a method with a slash|GE/T /getVersion HTTP/1.1\r\nHost: $host\r\n\r\n
an unknown protocol|GET /getVersion FTP/1.1\r\nHost: $host\r\n\r\n
a control byte in a header value|GET /getVersion HTTP/1.1\r\nHost: $host\r\nX-Bad: a\001b\r\n\r\n
a space before the colon|GET /getVersion HTTP/1.1\r\nHost : $host\r\n\r\n
EOF

# Fields of every size, in the header and in a chunked body's trailer, as names and as
# values: a header field holds at most 65,533 bytes (431 beyond); a trailer is read and
# dropped. Framing that HTTP/1.1 does not allow exactly, with a request hidden in the body that
# would delete a profile, and a field that a check reads sent twice: 400. After each one the
# program still answers and no file changes.
own="Host: $host\r\nX-Varnok-Token: $tok\r\n"
hidden="GET /delTarget?siteName=keep HTTP/1.1\r\n${own}Connection: close\r\n\r\n"
hbody="0\r\n\r\n$hidden"
hlen=$(printf '%b' "$hbody" | wc -c)
post="POST /getVersion HTTP/1.1\r\n$own"
big431="431 Request Header Fields Too Large"
for n in 65533 65534 1000000; do
  if [ "$n" -le 65533 ]; then status=200 want=0.8; else status=431 want=$big431; fi
  { printf '%b' "$post"; printf 'X-Long: %s\r\nConnection: close\r\n\r\n' "$(filler "$n")"; } >"$work/big"
  raw "a header value of $n bytes: $status" "$status" "$want" "$work/big"
  check "... and it still answers" version_ok
  { printf '%b' "$post"; printf 'X%s: v\r\nConnection: close\r\n\r\n' "$(filler $((n - 1)))"; } >"$work/big"
  raw "a header name of $n bytes: $status" "$status" "$want" "$work/big"
  check "... and it still answers" version_ok
  { printf '%b' "$post"; printf 'Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\nX-Long: %s\r\n\r\n' \
      "$(filler "$n")"; } >"$work/big"
  raw "a trailer value of $n bytes: dropped" 200 "0.8" "$work/big"
  check "... and it still answers" version_ok
  { printf '%b' "$post"; printf 'Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\nX%s: v\r\n\r\n' \
      "$(filler $((n - 1)))"; } >"$work/big"
  raw "a trailer name of $n bytes: dropped" 200 "0.8" "$work/big"
  check "... and it still answers" version_ok
done
rm -f "$work/big"
# A refusal by an access rule says which proof was missing or wrong.
fb_token=$'Forbidden: missing or wrong X-Varnok-Token\n' fb_secret=$'Forbidden: missing or wrong X-Varnok-Component\n'
raw "the page token in the trailer only: 403" 403 "$fb_token" \
  "$(req "POST /getVersion HTTP/1.1\r\nHost: $host\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\nX-Varnok-Token: $tok\r\n\r\n")"
while IFS='|' read -r name text; do
  raw "framing: $name: 400" 400 "400 Bad Request" "$(req "$text")"
  check "... and it still answers" version_ok
done <<EOF
Transfer-Encoding gzip|${post}Transfer-Encoding: gzip\r\n\r\n$hbody
Transfer-Encoding chunked, identity|${post}Transfer-Encoding: chunked, identity\r\n\r\n$hbody
Transfer-Encoding xchunked|${post}Transfer-Encoding: xchunked\r\n\r\n$hbody
two Transfer-Encoding fields|${post}Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n$hbody
Transfer-Encoding with Content-Length|${post}Transfer-Encoding: chunked\r\nContent-Length: $hlen\r\n\r\n$hbody
Content-Length with Transfer-Encoding|${post}Content-Length: $hlen\r\nTransfer-Encoding: chunked\r\n\r\n$hbody
Transfer-Encoding in HTTP/1.0|POST /getVersion HTTP/1.0\r\n${own}Transfer-Encoding: chunked\r\n\r\n$hbody
two Content-Lengths|${post}Content-Length: 3\r\nContent-Length: $hlen\r\n\r\n$hbody
two Host fields|GET /delTarget?siteName=keep HTTP/1.1\r\n${own}Host: $host\r\n\r\n
two Cookie fields|GET /delTarget?siteName=keep HTTP/1.1\r\n${own}Cookie: theme=dark\r\nCookie: lang=ko\r\n\r\n
two Origin fields|GET /delTarget?siteName=keep HTTP/1.1\r\n${own}Origin: http://$host\r\nOrigin: http://$host\r\n\r\n
two Sec-Fetch-Site fields|GET /delTarget?siteName=keep HTTP/1.1\r\n${own}Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: same-origin\r\n\r\n
EOF
check "... and the profile file is unchanged" test "$(cat "$app/varnok.json")" = "$profiles"
check "... and so is the settings file" test "$(cat "$app/config.json")" = "$cfg"

# Query strings as browsers send them: raw brackets and UTF-8, escapes that do not decode.
reply "raw brackets in a query: 200" 200 "" "${auth[@]}" --globoff "$base/selectStop?siteNames=[%22nothing%22]"
# No profile has either name: the delete says so.
reply "a bad escape in a query: 200" 200 '{"Error":"notFound"}' "${auth[@]}" "$base/delTarget?siteName=%zz"
reply "raw UTF-8 in a query: 200" 200 '{"Error":"notFound"}' "${auth[@]}" "$base/delTarget?siteName=$(printf '\xec\x9d\x80\xed\x96\x89')"
check "... and the profile is still there" grep -q '"SiteName":"keep"' "$app/varnok.json"

# Cross-site and rebinding: refused with 403 before any handler runs, whatever the token.
fb_origin=$'Forbidden: cross-origin request\n' fb_site=$'Forbidden: cross-site request\n'
fb_host=$'Forbidden: unknown host\n' fb_short='Bad Request' fb_long=$'Bad RequestBad remote address\n'
reply "a foreign Origin: 403" 403 "$fb_origin" "${auth[@]}" -H 'Origin: http://evil.example' "$base/getVersion"
reply "Origin null: 403" 403 "$fb_origin" "${auth[@]}" -H 'Origin: null' "$base/getVersion"
reply "Origin of another scheme: 403" 403 "$fb_origin" "${auth[@]}" -H "Origin: https://$host" "$base/getVersion"
reply "Origin that only starts like ours: 403" 403 "$fb_origin" "${auth[@]}" \
  -H "Origin: http://$host.evil.example" "$base/getVersion"
reply "Sec-Fetch-Site cross-site: 403" 403 "$fb_site" "${auth[@]}" -H 'Sec-Fetch-Site: cross-site' "$base/getVersion"
reply "Sec-Fetch-Site same-site: 403" 403 "$fb_site" "${auth[@]}" -H 'Sec-Fetch-Site: same-site' "$base/getVersion"
reply "rebinding: Host of another name: 403" 403 "$fb_host" "${auth[@]}" -H "Host: evil.example:$port" "$base/getVersion"
reply "rebinding: Host without the port: 403" 403 "$fb_host" "${auth[@]}" -H 'Host: 127.0.0.1' "$base/getVersion"
reply "rebinding: Host with another port: 403" 403 "$fb_host" "${auth[@]}" -H "Host: 127.0.0.1:$((port + 1))" "$base/getVersion"
raw "no Host at all (HTTP/1.0): 403" 403 "$fb_host" "$(req "GET /getVersion HTTP/1.0\r\n\r\n")"
reply "the browser endpoint cross-site: 403" 403 "$fb_site" -H 'Sec-Fetch-Site: cross-site' "$base/newProcess?p=1&wh=1"
# A client that did not read the page has no token; one that is not the component has no
# secret. Neither changes anything: the profile and settings files are checked below, and the
# program must still be running at the end (a refused shutdown).
reply "the API without the token: 403" 403 "$fb_token" "$base/getVersion"
# The token with its last digit changed (to 1 where it already ends in 0).
wrong_tok=${tok%?}0
[ "$wrong_tok" != "$tok" ] || wrong_tok=${tok%?}1
reply "the API with a wrong token: 403" 403 "$fb_token" -H "X-Varnok-Token: $wrong_tok" "$base/getVersion"
reply "the API with the token as a cookie: 403" 403 "$fb_token" -b "varnok_session=$tok" "$base/getVersion"
reply "the API with the token twice: 403" 403 "$fb_token" "${auth[@]}" "${auth[@]}" "$base/getVersion"
reply "a profile write without the token: 403" 403 "$fb_token" \
  -G --data-urlencode 'target={"SiteName":"evil"}' "$base/newTarget"
reply "a settings write without the token: 403" 403 "$fb_token" \
  -G --data-urlencode 'cfgjson={"DetectWeb":true}' "$base/saveConfig"
reply "the page token does not open the component's endpoints: 403" 403 "$fb_secret" "${auth[@]}" \
  "$base/newProcess?p=1&wh=1"
reply "a registration without the component's secret: 403" 403 "$fb_secret" "$base/newProcess?p=1&wh=1"
reply "a removal with a wrong secret: 403" 403 "$fb_secret" -H "X-Varnok-Component: $tok" "$base/delProcess?p=1"
reply "shutdown without the token: 403" 403 "$fb_token" "$base/shutdown"
reply "a CORS preflight from another local origin: 403" 403 "$fb_origin" -X OPTIONS \
  -H "Origin: http://127.0.0.1:$((port + 1))" -H 'Access-Control-Request-Method: GET' \
  -H 'Access-Control-Request-Headers: x-varnok-token' "$base/getVersion"
check "... and it grants nothing" bash -c "! curl -s -i -X OPTIONS -H 'Origin: http://127.0.0.1:$((port + 1))' \
  -H 'Access-Control-Request-Headers: x-varnok-token' '$base/getVersion' | grep -qi '^access-control-'"
reply "Host localhost, same-origin fetch: served" 200 "0.8" "${auth[@]}" -H "Host: localhost:$port" \
  -H "Origin: http://localhost:$port" -H 'Sec-Fetch-Site: same-origin' "$base/getVersion"

# Refused writes change nothing.
other='{"DetectWeb":true}'
reply "a cross-site settings write: 403" 403 "$fb_site" "${auth[@]}" -H 'Sec-Fetch-Site: cross-site' \
  -G --data-urlencode "cfgjson=$other" "$base/saveConfig"
check "... and the settings file is unchanged" test "$(cat "$app/config.json")" = "$cfg"
check "... and so are the settings in force" test "$(curl -s "${auth[@]}" "$base/getConfig")" = "$cfg"

# A peer other than 127.0.0.1 (a client bound to 127.0.0.2 reaches the loopback listener).
reply "peer 127.0.0.2 on /getVersion: 403 with the longer body" 403 $'Bad RequestBad remote address\n' \
  --interface 127.0.0.2 "${auth[@]}" "$base/getVersion"
reply "peer 127.0.0.2 on /newTarget: 403" 403 "Bad Request" --interface 127.0.0.2 "${auth[@]}" \
  -G --data-urlencode 'target={"SiteName":"evil"}' "$base/newTarget"
check "... and the profile file is unchanged" test "$(cat "$app/varnok.json")" = "$profiles"

# Half-sent requests that stay open do not keep others from being served.
for i in $(seq 40); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port" && idle+=("$fd") && printf 'GET /getVersion HTTP/1.1\r\nHost: ' >&$fd
done
check "40 idle half-sent requests open" test "${#idle[@]}" = 40
check "... while the API is served" version_ok
for fd in "${idle[@]}"; do eval "exec $fd>&-"; done
idle=()

check "after all that the program still serves" version_ok
check "and has not ended" bash -c "! [ -f '$work/normal.trace.status' ]"
curl -s "${auth[@]}" -o /dev/null "$base/shutdown"
check "it ends on /shutdown" wait_for 30 exited "$work/normal.trace"


# --- Developer mode: the page tree is ./www and nothing outside it, for 127.0.0.1 only.
check "program starts in developer mode" start "$work/dev.trace" --dev-web
reply "dev: / is www/index.html with the token written in" 200 "${dev_index/__VARNOK_TOKEN__/$tok}" "$base/"
check "dev: the token is the run's own" test "${#tok}" = 64
reply "dev: peer 127.0.0.2 gets no page: 403" 403 "Bad Request" --interface 127.0.0.2 "$base/"
reply "dev: peer 127.0.0.2 gets no file: 403" 403 "Bad Request" --interface 127.0.0.2 "$base/sub/page.txt"
reply "dev: a file in a subfolder" 200 "SUB PAGE" "$base/sub/page.txt"
nf=$'404 page not found\n'
while read -r path; do
  reply "dev: $path: 404" 404 "$nf" --path-as-is "$base$path"
done <<'EOF'
/../config.json
/../../secret.txt
/sub/../../config.json
/%2e%2e/config.json
/%2E%2E/%2e%2e/secret.txt
/..%2fconfig.json
/..%5cconfig.json
/sub%5c..%5c..%5cconfig.json
/%5c..%5cconfig.json
/.../config.json
/..%20/config.json
/%c0%ae%c0%ae/config.json
/Z:%5ctmp
/C:/windows/win.ini
/config.json%00.txt
/nul
/CON.txt
/sub/aux
/com1.html
EOF
reply "dev: the API is still the API" 200 "0.8" "${auth[@]}" "$base/getVersion"
check "dev: still serving after the escapes" version_ok
curl -s "${auth[@]}" -o /dev/null "$base/shutdown"
check "dev: it ends on /shutdown" wait_for 30 exited "$work/dev.trace"

finish
