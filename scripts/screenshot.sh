#!/usr/bin/env bash
# Starts the program under Xvfb against the simulated board and saves three pictures of
# the window: docs/screenshot.png after a whole-memory read,
# docs/screenshot-verify.png after programming a chip with cells that never change, the
# cells the verification found different marked in the grid, docs/screenshot-edit.png
# in the word view with a few cells edited, and docs/screenshot-en.png, the first one
# under an English locale.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh"
"$here/build.sh"
bin="$here/../build/bin"
docs="$here/../docs"

display=:97
Xvfb "$display" -screen 0 800x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sim=
trap 'kill $sim "$xvfb" 2>/dev/null || true' EXIT
sleep 1
mkdir -p "$docs"

# picture OUTPUT "SCREENSHOT OPTIONS" SIMULATOR OPTIONS...: one board, one picture.
picture() {
  local output=$1 mode=$2
  shift 2
  coproc SIM { exec "$bin/korvane-sim" "$@"; }
  sim=$SIM_PID
  local word pty
  read -r word pty <&"${SIM[0]}"
  [ "$word" = PTY ] || { echo "korvane-sim did not start" >&2; exit 1; }
  # shellcheck disable=SC2086  # the mode is zero or one word
  DISPLAY=$display QT_QPA_PLATFORM=xcb LANGUAGE= LC_ALL= LC_MESSAGES= LANG="${picture_lang:-fr_FR.UTF-8}" \
    "$bin/korvane-screenshot" $mode --port "$pty" "$docs/$output"
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  sim=
  echo "Saved docs/$output"
}

picture screenshot.png "" --type 9346 --init random:2026
# Stuck cells in the rows the grid shows without scrolling (addresses 000-03F).
picture screenshot-verify.png --verify-failure --type 9346 --init ff --stuck 5,17,2a,33,3c
picture screenshot-edit.png --edits --type 9346 --init random:2027
picture_lang=en_US.UTF-8 picture screenshot-en.png "" --type 9346 --init random:2026
