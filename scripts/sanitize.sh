#!/usr/bin/env bash
# Builds the host core and its unit tests under AddressSanitizer with UndefinedBehaviorSanitizer
# (build/asan, clang, which also links the fuzz targets of scripts/fuzz.sh from the same
# objects), then under ThreadSanitizer (build/tsan), and runs the unit tests, side by side, one
# process per test case. A sanitizer report ends the test with an error, so any report fails the
# run. The ctest presets set the sanitizers' options; run one build alone with
# `scripts/sanitize.sh asan` or `... tsan`.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)
for preset in "${presets[@]}"; do
  echo "sanitize: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$(scripts/build-jobs.sh)"
  ctest --preset "$preset" -j "$(scripts/build-jobs.sh 500)"
done
