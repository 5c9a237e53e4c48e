#!/usr/bin/env bash
# Renders the PNG icons (64×64, 128×128) from packaging/icons/org.korvane.Korvane.svg.
# The PNG files are checked in; run this after changing the SVG, and commit them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh" librsvg2-bin
icons="$here/../packaging/icons"
for size in 64 128; do
  rsvg-convert -w "$size" -h "$size" -o "$icons/org.korvane.Korvane-$size.png" "$icons/org.korvane.Korvane.svg"
done
echo "Rendered $icons/org.korvane.Korvane-{64,128}.png"
