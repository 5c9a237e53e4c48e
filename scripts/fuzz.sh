#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time.
#
#   bash scripts/fuzz.sh [seconds-per-target]      (default 20)
#
# Each target starts from a copy of its folder tests/fuzz/corpus/<target>/ in a
# temporary folder, so the repository is not touched. Any finding (a failed check, a
# sanitizer report, a leak, a timeout) makes the script exit non-zero; the input that
# caused it is kept in <build>/fuzz-findings/<target>/ to be replayed with
#   build-fuzz/tests/<target> <file>
# and, once fixed, added to the corpus folder as regress-<what>.
#
# Environment: KORVANE_FUZZ_BUILD (build folder, default build-fuzz at the top of the
# repository), KORVANE_FUZZ_TARGETS (space-separated subset of the targets).
# Needs clang and libclang-rt-14-dev (the libFuzzer and sanitizer runtimes).
set -euo pipefail

seconds="${1:-20}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [seconds-per-target]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVANE_FUZZ_BUILD:-$root/build-fuzz}"
targets=(${KORVANE_FUZZ_TARGETS:-fuzz_hex_field fuzz_reply_dispatcher fuzz_frame_decoder fuzz_image_file fuzz_board_extension})
fuzzdir="$root/tests/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DKORVANE_SANITIZE=ON -DKORVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$fuzzdir/lsan.supp:print_suppressions=0"

work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

failed=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp -R "$fuzzdir/corpus/$t/." "$work/$t/corpus/"
  echo "=== $t: ${seconds}s from $(ls "$work/$t/corpus" | wc -l) inputs"
  status=0
  "$build/tests/$t" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" >"$work/$t/log" 2>&1 || status=$?
  grep -E '^#[0-9]+ +(DONE|INITED)|^stat::(number_of_executed_units|average_exec_per_sec)' "$work/$t/log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$t/artifacts")" ]; then
    keep="$build/fuzz-findings/$t"
    mkdir -p "$keep"
    cp -R "$work/$t/artifacts/." "$keep/" 2>/dev/null || true
    cp "$work/$t/log" "$keep/log"
    echo "!!! $t: finding (exit $status); inputs and log in $keep" >&2
    tail -n 40 "$work/$t/log" >&2
    failed+=("$t")
  fi
done

if ((${#failed[@]})); then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: no findings (${seconds}s per target)"
