#!/bin/sh
# Prints how many compile jobs fit: one per core, but no more than one per
# 1.5 GB of available memory (the registration units are large).
cores=$(nproc)
avail_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || echo 0)
by_memory=$(( ${avail_kb:-0} / 1572864 ))
jobs=$cores
[ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
[ "$jobs" -lt 1 ] && jobs=1
echo "$jobs"
