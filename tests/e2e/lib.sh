# Shared by the end-to-end scripts: absolute and Wine paths, JSON escaping, the admin page's
# token, checks that count, bounded waits.

abs() { mkdir -p "$(dirname "$1")" && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# A Linux path as Wine's Z: drive shows it to Windows programs.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# Text made safe to stand inside a JSON string (backslashes and quotes escaped).
json_escape() { local s=${1//\\/\\\\}; printf '%s' "${s//\"/\\\"}"; }

# The token that an admin page carries in its varnok-token meta element (nothing when absent).
token_in() { sed -n 's/.*<meta name="varnok-token" content="\([^"]*\)".*/\1/p' "$1" | head -1; }

# page_token BASE: fetches the admin page as the user's browser would and prints its token.
# The admin API wants it back in the X-Varnok-Token header, as the page's own script sends it.
page_token() { curl -s -m 20 "$1/" | token_in /dev/stdin; }

passed=0 failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}

wait_for() {  # wait_for SECONDS COMMAND...
  local until=$((SECONDS + $1))
  shift
  while [ $SECONDS -lt $until ]; do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# The closing line, and the script's status.
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}

# The admin API of a running VARNOK at BASE (http://127.0.0.1:PORT): api_session BASE FILE
# fetches the page and keeps its token in FILE; api_get FILE URL [CURL_ARGS...] calls one
# endpoint with that token and prints the reply's body.
api_session() { page_token "$1" >"$2"; }
api_get() {
  local file=$1 url=$2
  shift 2
  curl -s -m 30 -H "X-Varnok-Token: $(cat "$file")" "$@" "$url"
}

# --- What the scripts that drive the Windows build under Wine share.

# wine_session DIR: the shared Wine environment in DIR (prefix, Xvfb display, wineserver)
# started when it is not already, and this shell pointed at it.
wine_session() {
  "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh" start "$1" >/dev/null || return 1
  export WINEPREFIX=$1/prefix WINEDEBUG=-all DISPLAY=$(cat "$1/display")
  # No real browser for the addresses that VARNOK opens (its first start opens its page): Wine
  # hands them to the first program of this list. A test that looks at them sets its own.
  wine reg query 'HKCU\Software\Wine\WineBrowser' /v Browsers >/dev/null 2>&1 </dev/null ||
    wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d /bin/true /f \
      >/dev/null 2>&1 </dev/null
}

# settings_json [NAME=VALUE...]: the settings as the settings file holds them, in their
# order, each at the program's default (the first six off, the browser flags on) unless given.
settings_json() {
  local names=(DetectWeb BootOpenWeb RunAllStop RemoveNSSvc BootRun UseWinNoti ProbeIE
               ProbeChrome ProbeFirefox ProbeOldEdge ProbeWhale BootHold)
  local -A value=([DetectWeb]=false [BootOpenWeb]=false [RunAllStop]=false [RemoveNSSvc]=false
                  [BootRun]=false [UseWinNoti]=false [ProbeIE]=true [ProbeChrome]=true
                  [ProbeFirefox]=true [ProbeOldEdge]=true [ProbeWhale]=true [BootHold]=false)
  local pair out="" sep=""
  for pair in "$@"; do value[${pair%%=*}]=${pair#*=}; done
  for pair in "${names[@]}"; do
    out+="$sep\"$pair\":${value[$pair]}"
    sep=,
  done
  printf '{%s}' "$out"
}

# install_app DIR DIST [PNG]: VARNOK.exe and ProcessEvent.dll from DIST in DIR, with the
# notice picture in its www folder.
install_app() {
  mkdir -p "$1/www"
  cp "$2/VARNOK.exe" "$2/ProcessEvent.dll" "$1/"
  [ -z "${3:-}" ] || cp "$3" "$1/www/varnok.png"
}

# end_images NAME...: every process of these image names ended.
end_images() {
  local name
  for name in "$@"; do wine taskkill /F /IM "$name" >/dev/null 2>&1 </dev/null; done
  return 0
}

# add_test_service NAME EXE / remove_test_service NAME: a Windows service whose program is
# EXE (a Linux path), and its end.
add_test_service() { wine sc create "$1" binPath= "$(winpath "$2")" >/dev/null 2>&1 </dev/null; }
remove_test_service() {
  wine net stop "$1" >/dev/null 2>&1 </dev/null
  wine sc delete "$1" >/dev/null 2>&1 </dev/null
  return 0
}

# trace_port TRACE: the port that the program's trace says it started with.
trace_port() { sed -n 's/.*"event":"started","port":"\([0-9]*\)".*/\1/p' "$1" | head -1; }
