#!/usr/bin/env bash
# Runs atspi_tree.py on a private D-Bus session bus: the korvane window's accessibility
# tree as a screen reader sees it over AT-SPI.
#   atspi_tree.sh BIN_DIR
# Installs the pieces it needs with scripts/install-deps.sh when they are missing. Exits
# 77 (skipped) only when no session bus can be started here.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:?usage: atspi_tree.sh BIN_DIR}"

# The distribution's interpreter, which has the GObject bindings.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

ready() {
  command -v dbus-run-session && command -v Xvfb &&
    [ -e /usr/share/dbus-1/services/org.a11y.Bus.service ] &&
    "$python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi'
} >/dev/null 2>&1

if ! ready; then
  echo "Installing the AT-SPI pieces (scripts/install-deps.sh)"
  "$root/scripts/install-deps.sh" || { echo "FAIL: scripts/install-deps.sh failed"; exit 1; }
  ready || { echo "FAIL: D-Bus, Xvfb, AT-SPI or its Python bindings still missing"; exit 1; }
fi

if ! timeout 10 dbus-run-session -- true >/dev/null 2>&1; then
  echo "SKIP: no D-Bus session bus can be started here"
  exit 77
fi

# The session bus ends with the check, and the AT-SPI bus it started with it.
exec timeout -k 5 120 dbus-run-session -- "$python" "$here/atspi_tree.py" "$bin"
