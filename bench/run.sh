#!/usr/bin/env bash
# Builds korvane-bench in its own Release folder and runs it: the machine, then one
# markdown table on stdout; each run's time goes to stderr.
#
#   bash bench/run.sh [korvane-bench options]     e.g. --runs 9, --only read
#
# The timings want a quiet machine: while the 1-minute load average is above
# BENCH_MAX_LOAD (1.0) the script waits BENCH_WAIT seconds (180), at most
# BENCH_TRIES times (3), then runs anyway. The load is printed with the results.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target korvane-bench korvane-sim korvane-cli korvane-avr-board

max_load="${BENCH_MAX_LOAD:-1.0}"
for ((try = 0; try < ${BENCH_TRIES:-3}; ++try)); do
  load="$(cut -d' ' -f1 /proc/loadavg)"
  awk -v l="$load" -v m="$max_load" 'BEGIN { exit !(l > m) }' || break
  echo "load average $load is above $max_load: waiting ${BENCH_WAIT:-180} s" >&2
  sleep "${BENCH_WAIT:-180}"
done

echo "# korvane-bench"
echo
echo "- command: bash bench/run.sh $*"
echo "- uptime before the run: $(uptime)"
echo
QT_QPA_PLATFORM=offscreen "$build/bin/korvane-bench" "$@"
