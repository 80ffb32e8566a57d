#!/usr/bin/env bash
# Prints how many jobs may run at once: PER_CORE a core (default 1), but no more than the
# memory that is free allows, MB megabytes a job (default 2500: a sanitizer build of a file
# that includes Boost.Beast takes up to about 2.5 GB).
#   build-jobs.sh [MB [PER_CORE]]
per_job_kb=$((${1:-2500} * 1000))
cores=$(nproc)
memory=$(awk -v per="$per_job_kb" '/^MemAvailable:/ { print int($2 / per) }' /proc/meminfo 2>/dev/null)
jobs=$((cores * ${2:-1}))
[ -n "$memory" ] && [ "$memory" -lt "$jobs" ] && jobs=$memory
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"
