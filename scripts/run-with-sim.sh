#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated programmer board on a
# pseudo-terminal and runs Korvane against it. Options go to korvane-sim
# (e.g. --type 9386 --init random:1).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh"
"$here/build.sh"
bin="$here/../build/bin"

coproc SIM { exec "$bin/korvane-sim" "$@"; }
trap 'kill "$SIM_PID" 2>/dev/null || true' EXIT
read -r word pty <&"${SIM[0]}"
[ "$word" = PTY ] || { echo "korvane-sim did not start" >&2; exit 1; }
echo "Simulated board on $pty"
"$bin/korvane" --port "$pty"
