#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the host unit tests (also under the sanitizers,
# and the fuzz targets), then the Windows build's unit tests, Windows-layer tests and
# end-to-end tests under Wine with Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
trap 'scripts/wine-env.sh stop build/windows/wine >/dev/null 2>&1 || true' EXIT

cmake --preset host
cmake --build --preset host
ctest --preset host

# The host tests again under the sanitizers, then the fuzz targets for a bounded time each (30 s
# here; scripts/fuzz.sh alone runs 60 s a target).
scripts/sanitize.sh
VARNOK_FUZZ_SECONDS=${VARNOK_FUZZ_SECONDS:-30} scripts/fuzz.sh

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
