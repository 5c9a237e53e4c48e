#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it:
#  - lintian: no error and no warning (overrides, each with its reason, in
#    packaging/lintian-overrides; informational tags are shown);
#  - the desktop entry: desktop-file-validate, and the keys a menu needs;
#  - the AppStream metadata: appstreamcli validate --no-net, and its release;
#  - the package's files (dpkg-deb -c) against packaging/package-files.txt;
#  - the udev rule 70-korvane.rules: each USB-serial bridge with ModemManager's ignore
#    flag and the uaccess tag, its name before 73-seat-late.rules, udevadm verify
#    where udev has it (systemd 253 and later; install-test.sh has udev parse it on
#    Debian 12); the postinst that applies it, and no maintainer script touching groups;
#  - the firmware image at every speed of firmware/CMakeLists.txt, each its own;
#  - the control fields: version (also that of the changelog), dependencies found by
#    dpkg-shlibdeps, Qt SQL's drivers for the production journal, section, priority;
#  - --version and --help of the packaged programs, with no display.
#
#   bash scripts/check-package.sh [PACKAGE.deb]     (without one, builds it first)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" dpkg-dev file lintian desktop-file-utils appstream

if [ $# -ge 1 ]; then
  deb="$(realpath "$1")"
else
  bash "$root/scripts/package.sh"
  deb="$(ls "$root"/korvane_*.deb)"
fi
app_id=org.korvane.Korvane

work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-check-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
files="$work/root"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
section() { echo "=== $*"; }

section "lintian $(basename "$deb")"
# lintian warns that it runs as root; the package is only read.
lintian --fail-on error,warning --info --display-info "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian reports errors or warnings"

section "desktop entry"
desktop="$files/usr/share/applications/$app_id.desktop"
if [ -f "$desktop" ]; then
  out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  for entry in Type=Application Exec=korvane Terminal=false "Icon=$app_id" \
               "Categories=Development;Electronics;"; do
    grep -qxF "$entry" "$desktop" || fail "the desktop entry lacks $entry"
  done
  for key in Name Comment 'Comment\[fr\]'; do
    grep -qE "^$key=." "$desktop" || fail "the desktop entry lacks $key"
  done
  exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
  [ -x "$files/usr/bin/$exec_name" ] || fail "the desktop entry runs $exec_name, not in /usr/bin of the package"
  for icon in scalable/apps/$app_id.svg 64x64/apps/$app_id.png 128x128/apps/$app_id.png; do
    [ -f "$files/usr/share/icons/hicolor/$icon" ] || fail "icon $icon missing"
  done
else
  fail "no desktop entry $app_id.desktop"
fi

section "AppStream metadata"
version="$(dpkg-deb -f "$deb" Version)"
metainfo="$files/usr/share/metainfo/$app_id.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $app_id.desktop"
  grep -qE "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$metainfo" ||
    fail "the metadata has no dated release $version"
else
  fail "no AppStream metadata $app_id.metainfo.xml"
fi

section "files"
expected="$(grep -v '^#' "$root/packaging/package-files.txt" | grep . | sort)"
actual="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)"
missing="$(comm -23 <(echo "$expected") <(echo "$actual"))"
extra="$(comm -13 <(echo "$expected") <(echo "$actual"))"
[ -z "$missing" ] || fail "files missing from the package:"$'\n'"$missing"
[ -z "$extra" ] || fail "unexpected files in the package:"$'\n'"$extra"
[ -n "$missing$extra" ] || echo "$(echo "$actual" | wc -l) files, as listed in packaging/package-files.txt"

section "udev rule"
rule_dir=/lib/udev/rules.d
found=("$files$rule_dir"/*korvane*.rules)
failures_before=$failures
if [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ]; then
  rule="${found[0]}"
  # udev reads the rules of every folder in the order of their file names; the uaccess
  # tag counts only when set before 73-seat-late.rules acts on it.
  name="$(basename "$rule")"
  [ "$name" = 70-korvane.rules ] || fail "the udev rule is $name, not 70-korvane.rules as documented"
  [[ "$name" < 73-seat-late.rules ]] || fail "$name does not sort before 73-seat-late.rules: uaccess would not act"
  rules="$(grep -v '^[[:space:]]*#' "$rule" | grep .)"
  # CH340, FT232R, CP2102, and the Uno's 16U2 (two product numbers).
  for bridge in 1a86:7523 0403:6001 10c4:ea60 2341:0043 2341:0001; do
    line="$(grep -F "ATTRS{idVendor}==\"${bridge%:*}\", ATTRS{idProduct}==\"${bridge#*:}\"" <<<"$rules" || true)"
    if [ "$(grep -c . <<<"$line")" -ne 1 ]; then
      fail "70-korvane.rules: not one rule for $bridge"
      continue
    fi
    for part in 'SUBSYSTEM=="tty"' 'ENV{ID_MM_DEVICE_IGNORE}="1"' 'TAG+="uaccess"'; do
      grep -qF "$part" <<<"$line" || fail "70-korvane.rules: the rule for $bridge lacks $part"
    done
  done
  [ "$(grep -c . <<<"$rules")" -eq 5 ] || fail "70-korvane.rules: $(grep -c . <<<"$rules") rules, not the five bridges'"
  [ "$failures" -ne "$failures_before" ] ||
    echo "$name: one rule for each of the five bridges, before 73-seat-late.rules"
  if ! command -v udevadm >/dev/null; then
    echo "udevadm verify skipped: no udevadm here (install-test.sh has udev parse the rule)"
  elif udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --resolve-names=never "$rule" || fail "udevadm verify rejects 70-korvane.rules"
  else
    echo "udevadm verify skipped: udev $(udevadm --version) has none (install-test.sh has udev parse the rule)"
  fi
else
  fail "not one udev rule $rule_dir/*korvane*.rules"
fi
dpkg-deb -e "$deb" "$work/control"
postinst="$work/control/postinst"
if [ -x "$postinst" ]; then
  sh -n "$postinst" || fail "postinst: sh -n"
  for call in 'udevadm control --reload-rules' 'udevadm trigger --subsystem-match=tty --action=add'; do
    grep -qF "$call" "$postinst" || fail "postinst does not call $call"
  done
else
  fail "no executable postinst to apply the udev rule"
fi
if grep -lE '\b(usermod|adduser|addgroup|gpasswd|groupadd)\b' "$work"/control/*; then
  fail "a maintainer script changes accounts or groups"
fi

section "firmware images"
failures_before=$failures
speeds="$(sed -n 's/^set(KORVANE_FIRMWARE_SPEEDS \([0-9 ]*\))$/\1/p' "$root/firmware/CMakeLists.txt")"
[ -n "$speeds" ] || fail "no set(KORVANE_FIRMWARE_SPEEDS …) in firmware/CMakeLists.txt"
default_baud="$(sed -n 's/^set(KORVANE_FIRMWARE_BAUD \([0-9]*\) CACHE.*/\1/p' "$root/firmware/CMakeLists.txt")"
firmware="$files/usr/share/korvane"
for baud in $speeds; do
  image="$firmware/korvane-board-$baud.hex"
  if [ ! -f "$image" ]; then
    fail "no firmware image at $baud baud: /usr/share/korvane/korvane-board-$baud.hex"
  elif [ "$(tail -n 1 "$image" | tr -d '\r')" != ":00000001FF" ]; then
    fail "korvane-board-$baud.hex does not end as Intel HEX does"
  fi
done
# Built at one speed each, no two images are alike; the default image is that of the
# default speed.
alike="$(cd "$firmware" && md5sum korvane-board-*.hex | sort | uniq -w32 -D)"
[ -z "$alike" ] || fail "firmware images alike, not each at its own speed:"$'\n'"$alike"
cmp -s "$firmware/korvane-board.hex" "$firmware/korvane-board-$default_baud.hex" ||
  fail "korvane-board.hex is not korvane-board-$default_baud.hex, the default speed's image"
[ "$failures" -ne "$failures_before" ] ||
  echo "korvane-board.hex (at $default_baud baud) and korvane-board-BAUD.hex for $(echo $speeds)"

section "control fields"
dpkg-deb -f "$deb" Package Version Architecture Section Priority Maintainer Depends
project_version="$(sed -n 's/^project(korvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ "$version" = "$project_version" ] || fail "package version $version, project version $project_version"
changelog_version="$(zcat "$files/usr/share/doc/korvane/changelog.gz" | sed -n '1s/^korvane (\([^)]*\)).*/\1/p')"
[ "$version" = "$changelog_version" ] || fail "package version $version, newest changelog entry $changelog_version"
[ "$(dpkg-deb -f "$deb" Section)" = electronics ] || fail "section is not electronics"
[ "$(dpkg-deb -f "$deb" Priority)" = optional ] || fail "priority is not optional"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libqt6core6 libqt6widgets6 libqt6serialport6 libqt6sql6; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library (dpkg-shlibdeps)"
done
# Qt SQL's drivers are plugins, out of dpkg-shlibdeps' sight: the journal's SQLite one
# is needed, the PostgreSQL one recommended.
grep -qE "(^|, )libqt6sql6-sqlite( |,|$)" <<<"$depends" || fail "Depends lacks libqt6sql6-sqlite"
grep -qE "(^|, )libqt6sql6-psql( |,|$)" <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "Recommends lacks libqt6sql6-psql"

section "--version and --help"
bash "$root/tests/version_and_help.sh" "$files/usr/bin" "$version" || fail "--version or --help"

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed on $(basename "$deb")" >&2
  exit 1
fi
echo "check-package: $(basename "$deb") passes every check"
