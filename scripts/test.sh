#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the host unit tests (also under the sanitizers,
# and the fuzz targets) and the admin page's module tests, then the Windows build's unit tests, Windows-layer tests and
# end-to-end tests under Wine with Xvfb, side by side, each in a Wine environment of its own.
# Prints a line per phase with its time ("phase host-build: 123 s").
set -euo pipefail
cd "$(dirname "$0")/.."
trap 'scripts/wine-env.sh stop build/windows/wine >/dev/null 2>&1 || true' EXIT

# phase NAME COMMAND...: runs the command and prints how long it took, also when it fails.
phase() {
  local name=$1 began=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "phase $name: $((SECONDS - began)) s$([ "$status" = 0 ] || echo " (failed)")"
  return "$status"
}
host_build() { cmake --preset host && cmake --build --preset host; }
windows_build() { cmake --preset windows && cmake --build --preset windows; }
began=$SECONDS

phase setup scripts/setup.sh
phase host-build host_build
phase host-tests ctest --preset host -j "$(scripts/build-jobs.sh 500)"
# The admin page's modules with Node's test runner, on the modules the host build gathered.
phase page-tests scripts/page-tests.sh

# The host tests again under the sanitizers, then the fuzz targets, linked in the asan build,
# for a bounded time each (30 s here; scripts/fuzz.sh alone runs 60 s a target).
phase asan scripts/sanitize.sh asan
phase tsan scripts/sanitize.sh tsan
VARNOK_FUZZ_SECONDS=${VARNOK_FUZZ_SECONDS:-30} phase fuzz scripts/fuzz.sh

phase windows-build windows_build
# The lock annotations of the Windows build, which MinGW's g++ ignores, checked by clang.
phase windows-locks scripts/win-lock-check.py
# One Wine test per core: each takes up to about 150 MB, the admin page's with its browser
# about 500 MB. (Two per core starved the admin page's browser on two cores.)
phase windows-tests ctest --preset windows -j "$(scripts/build-jobs.sh 600)"
echo "phase all: $((SECONDS - began)) s"
