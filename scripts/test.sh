#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite; then runs it again on
# a build with AddressSanitizer and UndefinedBehaviorSanitizer, and runs each fuzz
# target for a short, bounded time; last, builds the Debian package and checks it
# (scripts/check-package.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh"
"$here/build.sh"
(cd "$here/../build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
"$here/sanitize.sh"
"$here/fuzz.sh" "${KORVANE_FUZZ_SECONDS:-20}"
bash "$here/check-package.sh"
