#!/usr/bin/env bash
# The admin page's module tests with Node's own test runner (no browser, no Wine), against the
# modules as a build gathered them with the tables it wrote: build/host/web/page/js after a
# host build, or the folder that VARNOK_PAGE_JS names. Prints node's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
export VARNOK_PAGE_JS=${VARNOK_PAGE_JS:-$PWD/build/host/web/page/js}
[ -f "$VARNOK_PAGE_JS/tables.js" ] || { echo "page-tests: $VARNOK_PAGE_JS/tables.js is missing (build the host preset first)"; exit 1; }
exec node --test tests/page/*.test.mjs
