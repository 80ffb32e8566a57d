#!/usr/bin/env bash
# Runs one test in a Wine environment of its own, so that tests run side by side: a copy of a
# template prefix (wine-env.sh template), its own wineserver and its own Xvfb display, all in
# DIR, ended and removed when the command ends, however it ends.
#   wine-test-env.sh TEMPLATE_DIR DIR COMMAND...
#   wine-test-env.sh --clean ROOT   ends every environment left in the folders of ROOT
# The command sees VARNOK_WINE_DIR=DIR (scripts/wine-run.sh runs programs there), WINEPREFIX
# and DISPLAY; the end-to-end scripts take DIR as their Wine folder. Exit status is the
# command's. KEEP=1 keeps DIR.
#
# When ctest ends the test at its time-out it kills this script alone: a guard process of its
# own session then ends the command's process group and the environment. Where the system
# allows it the test also gets a network of its own (a loopback of its own).
set -u
here=$(cd "$(dirname "$0")" && pwd)

# wine-test-env.sh --guard PID DIR: waits for PID to end, then clears DIR's environment.
if [ "${1:-}" = --guard ]; then
  while kill -0 "$2" 2>/dev/null; do sleep 1; done
  dir=$3
  [ -d "$dir" ] || exit 0
  group=$(cat "$dir/test.pgid" 2>/dev/null)
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null && sleep 2
    kill -KILL -- "-$group" 2>/dev/null
  fi
  "$here/wine-env.sh" stop "$dir" >/dev/null 2>&1
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
  exit 0
fi

if [ "${1:-}" = --clean ]; then
  for d in "$2"/*/; do
    [ -d "$d" ] || continue
    group=$(cat "$d/test.pgid" 2>/dev/null)
    [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
    "$here/wine-env.sh" stop "$d" >/dev/null 2>&1
    [ -n "${KEEP:-}" ] || rm -rf "$d"
  done
  exit 0
fi

if [ $# -lt 3 ]; then
  echo "usage: wine-test-env.sh TEMPLATE_DIR DIR COMMAND..." >&2
  exit 2
fi
# A network of its own where the system allows one (root, or user namespaces): Wine shows every
# program the machine's whole TCP table, which the program reads for each page request and
# some tests read whole; in its own network a test sees only its own connections, and the
# thousands that a load test leaves waiting do not reach the others.
if [ -z "${VARNOK_TEST_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  VARNOK_TEST_NETNS=1 exec unshare -n "$0" "$@"
fi
[ -z "${VARNOK_TEST_NETNS:-}" ] || ip link set lo up || exit 1

template=$(cd "$1" && pwd) || exit 2
dir=$2
shift 2
if [ ! -f "$template/prefix/system.reg" ]; then
  echo "wine-test-env: no template prefix in $template (wine-env.sh template)" >&2
  exit 1
fi

# A leftover of an earlier run that was killed goes first.
[ -d "$dir" ] && "$here/wine-env.sh" stop "$dir" >/dev/null 2>&1
rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
setsid "$0" --guard $$ "$dir" >/dev/null 2>&1 </dev/null &

cp -a --reflink=auto "$template/prefix" "$dir/prefix" || exit 1
"$here/wine-env.sh" start "$dir" >/dev/null || exit 1
export VARNOK_WINE_DIR=$dir WINEPREFIX=$dir/prefix WINEDEBUG=${WINEDEBUG:--all}
export DISPLAY=$(cat "$dir/display")

# The command in a process group of its own, which the end takes down whole: helpers that it
# left running (a client, a browser) would otherwise hold ctest's output pipe open.
setsid -w bash -c 'echo $$ >"$1/test.pgid"; shift; exec "$@"' _ "$dir" "$@" &
child=$!
end() {
  local group
  group=$(cat "$dir/test.pgid" 2>/dev/null)
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
  "$here/wine-env.sh" stop "$dir" >/dev/null 2>&1
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
}
trap 'kill -TERM -- "-$(cat "$dir/test.pgid" 2>/dev/null)" 2>/dev/null; end; exit 143' TERM INT HUP
wait "$child"
rc=$?
end
exit $rc
