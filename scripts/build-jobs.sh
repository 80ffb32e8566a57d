#!/usr/bin/env bash
# Prints how many compilations a build may run at once: one per core, but no more than the
# memory that is free allows (a sanitizer build of a file that includes Boost.Beast takes up
# to about 2.5 GB).
cores=$(nproc)
memory=$(awk '/^MemAvailable:/ { print int($2 / 2500000) }' /proc/meminfo 2>/dev/null)
jobs=$cores
[ -n "$memory" ] && [ "$memory" -lt "$jobs" ] && jobs=$memory
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"
