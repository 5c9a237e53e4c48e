#!/usr/bin/env bash
# Builds Korvane with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs the whole test suite on it. The simulator and the other helper programs the
# tests start are built the same way; every sanitizer report, from any of them, goes
# to a file, and any such file fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DKORVANE_SANITIZE=ON "$@" >/dev/null
cmake --build build-asan -j"$(nproc)"

reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"

status=0
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)") || status=$?
# A report file may also hold only the list of leak suppressions that were used.
found=$(grep -lE 'ERROR: |runtime error:' "$reports"/* 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "Sanitizer reports:"
  for f in $found; do
    echo "=== $f"
    cat "$f"
  done
  status=1
fi
exit "$status"
