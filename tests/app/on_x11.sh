#!/usr/bin/env bash
# Runs a test program on a private X server (Xvfb), on Qt's xcb platform.
#   on_x11.sh PROGRAM [ARGUMENTS...]
set -eu
if [ -n "${ASAN_OPTIONS:-}" ]; then
  # libxkbcommon-x11 hands strndup a length beyond its buffer when it reads the X
  # server's keymap: a fault of that library, which AddressSanitizer's strndup check
  # would report against every program started here.
  export ASAN_OPTIONS="$ASAN_OPTIONS:intercept_strndup=0"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/x11_lsan.supp:print_suppressions=0"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb "$@"
