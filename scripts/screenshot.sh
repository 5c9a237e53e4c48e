#!/usr/bin/env bash
# Starts the program under Xvfb against the simulated board, reads the whole chip and
# saves the window as docs/screenshot.png.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh"
"$here/build.sh"
bin="$here/../build/bin"

display=:97
Xvfb "$display" -screen 0 800x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
coproc SIM { exec "$bin/korvane-sim" --type 9346 --init random:2026; }
trap 'kill "$SIM_PID" "$xvfb" 2>/dev/null || true' EXIT
read -r word pty <&"${SIM[0]}"
[ "$word" = PTY ] || { echo "korvane-sim did not start" >&2; exit 1; }
sleep 1
mkdir -p "$here/../docs"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$bin/korvane-screenshot" --port "$pty" "$here/../docs/screenshot.png"
echo "Saved docs/screenshot.png"
