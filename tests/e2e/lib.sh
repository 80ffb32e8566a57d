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
