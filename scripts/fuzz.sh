#!/usr/bin/env bash
# Builds the fuzz targets (in build/asan, the sanitizer build of the unit tests: clang, libFuzzer,
# ASan and UBSan) and runs each one for a bounded time, starting from its committed seed corpus
# in fuzz/corpus/<target>/. New inputs go to build/asan/fuzz-runs/corpus/<target>/, a failing
# input to build/asan/fuzz-runs/artifacts/<target>/. Any
# crash, sanitizer report, leak, time-out (10 s per input) or memory blow-up fails the run.
# Targets run side by side, one per core.
#
#   VARNOK_FUZZ_SECONDS        seconds per target (default 60)
#   VARNOK_FUZZ_TOTAL_SECONDS  seconds for all targets together, shared equally (overrides the
#                              above)
#   VARNOK_FUZZ_TARGETS        the targets to run, separated by blanks (default: all of
#                              fuzz/targets.txt)
#
# Replay a failing input with: build/asan/fuzz/fuzz_<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t all <fuzz/targets.txt
read -r -a targets <<<"${VARNOK_FUZZ_TARGETS:-${all[*]}}"
seconds=${VARNOK_FUZZ_SECONDS:-60}
if [ -n "${VARNOK_FUZZ_TOTAL_SECONDS:-}" ]; then
  seconds=$((VARNOK_FUZZ_TOTAL_SECONDS / ${#targets[@]}))
  [ "$seconds" -ge 1 ] || seconds=1
fi

cmake --preset asan >/dev/null
cmake --build --preset asan --parallel "$(scripts/build-jobs.sh)" --target "${targets[@]/#/fuzz_}"
out=build/asan/fuzz-runs

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

# Runs one target and prints its outcome; its exit status says whether it failed.
run_target() {
  local t=$1
  # Absolute paths: a target may work in a directory of its own.
  local work=$PWD/$out/corpus/$t
  local artifacts=$PWD/$out/artifacts/$t
  local log=$out/$t.log
  mkdir -p "$work" "$artifacts"
  # Whole requests reach far beyond one header field's 64 KiB limit, so that the fuzzer
  # explores oversized fields and trailers too.
  local extra=()
  [ "$t" = http_request ] && extra=(-max_len=262144)
  if build/asan/fuzz/fuzz_"$t" "${extra[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$PWD/fuzz/corpus/$t" \
      >"$log" 2>&1 </dev/null; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
    echo "fuzz: $t: ${runs:-?} runs in ${seconds} s, ${cov:-cov: ?}, no failure"
  else
    echo "fuzz: $t FAILED (log $log, input in $artifacts/):"
    grep -E -m 20 'ERROR|WARNING|property failed|SUMMARY|runtime error|Test unit written' "$log" || tail -20 "$log"
    return 1
  fi
}

# Each target runs on one core, so as many run at once as the build may compile at once (one
# per core, bounded by free memory); each one still gets its full time.
parallel=$(scripts/build-jobs.sh)
status=$out/status
rm -rf "$status"
mkdir -p "$status"
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  (if run_target "$t"; then :; else touch "$status/$t"; fi) &
  running=$((running + 1))
done
wait
failed=()
for t in "${targets[@]}"; do
  [ -e "$status/$t" ] && failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets passed"
