#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build, run and test, where missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  xvfb xauth fonts-liberation2 fonts-dejavu-core
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0   # the window's accessibility tree over AT-SPI
  gcc-avr avr-libc binutils-avr simavr libsimavr-dev libelf-dev
  clang libclang-rt-14-dev   # the fuzz targets: libFuzzer and the sanitizer runtimes
  srecord                    # srec_cat, the reference the image file tests check against
  zlib1g-dev                 # CRC-32 of chip images
  ser2net                    # serves a simulated board over TCP for the network port tests
  adwaita-qt6                # a dark desktop style the window must stay readable under
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n   # Qt Linguist, and Qt's own French and English texts
  libqt6sql6-sqlite libqt6sql6-psql   # the production journal through Qt SQL: SQLite, PostgreSQL
  postgresql                 # initdb and pg_ctl: the tests' private PostgreSQL server
)
# Extra packages for optional parts, named by the caller (e.g. the AVR firmware tools).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
