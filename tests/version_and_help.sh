#!/usr/bin/env bash
# --version and --help of korvane, korvane-cli and korvane-sim, with no display: each
# --version prints exactly "Korvane VERSION" on standard output and succeeds, each
# --help succeeds on standard output, and the window's help tells how to choose the
# port. Then the window's and korvane-cli's refused command lines, still with no
# display: status 2, nothing on standard output, one French line on standard error
# naming what is wrong; and Qt's own options taken by the window alongside its own.
# Used by ctest on the build and by scripts/check-package.sh on the package.
#
#   bash tests/version_and_help.sh BIN_DIR VERSION
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BIN_DIR VERSION" >&2; exit 2; }
bin="$1"
version="$2"
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
failures=0
# The texts below are French, the programs' language under the C locale, whatever the
# machine's own.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# No display of any kind: the window must answer these before it needs one.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$@" </dev/null 2>/dev/null; }

for program in korvane korvane-cli korvane-sim; do
  out="$(run "$bin/$program" --version)"
  status=$?
  [ "$status" -eq 0 ] || fail "$program --version: exit status $status"
  [ "$out" = "Korvane $version" ] || fail "$program --version printed '$out', not 'Korvane $version'"

  help="$(run "$bin/$program" --help)"
  status=$?
  [ "$status" -eq 0 ] || fail "$program --help: exit status $status"
  [ -n "$help" ] || fail "$program --help printed nothing on standard output"
  if [ "$program" = korvane-cli ]; then
    for words in "--compat" "detect" "auto" "93c46x16" "--swap-bytes"; do
      grep -qF -- "$words" <<<"$help" || fail "korvane-cli --help does not mention $words"
    done
  fi
  if [ "$program" = korvane ]; then
    for words in "--port PORT" "« Configuration »" "dialout" "-platform NOM"; do
      grep -qF -- "$words" <<<"$help" || fail "korvane --help does not mention $words"
    done
  fi
done

# Refused command lines: program | the whole of standard error | arguments.
refused=(
  "korvane|korvane: option inconnue « --frobnicate » (korvane --help)|--frobnicate"
  "korvane|korvane: l'option « --port » attend une valeur (korvane --help)|--port"
  "korvane|korvane: option inconnue « --frobnicate » (korvane --help)|-platform offscreen --frobnicate"
  "korvane|korvane: option inconnue « --frobnicate » (korvane --help)|--help --frobnicate"
  "korvane|korvane: l'option « -style » attend une valeur (korvane --help)|--version -style"
  "korvane|korvane: option inconnue « -platform=offscreen » (korvane --help)|-platform=offscreen"
  "korvane|korvane: l'option « --help » ne prend pas de valeur (korvane --help)|--help=oui"
  "korvane|korvane: argument inattendu « /dev/ttyUSB0 » (korvane --help)|/dev/ttyUSB0"
  "korvane-cli|korvane-cli: option inconnue « --frobnicate » (korvane-cli --help)|--frobnicate read x"
  "korvane-cli|korvane-cli: l'option « -p » attend une valeur (korvane-cli --help)|-p"
  "korvane-cli|korvane-cli: l'option « --timeout » attend une valeur (korvane-cli --help)|-p /dev/null erase --timeout"
  "korvane-cli|korvane-cli: l'option « --quiet » ne prend pas de valeur (korvane-cli --help)|-p /dev/null --quiet=oui erase"
  "korvane-cli|korvane-cli: l'option « -q » ne prend pas de valeur (korvane-cli --help)|-p /dev/null -q=1 erase"
  "korvane-cli|korvane-cli: option inconnue « -z » dans « -qz » (korvane-cli --help)|-p /dev/null -qz erase"
)
for c in "${refused[@]}"; do
  IFS='|' read -r program want arguments <<<"$c"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$bin/$program" $arguments </dev/null \
    2>"$errors")"
  status=$?
  err="$(cat "$errors")"
  [ "$status" -eq 2 ] || fail "$program $arguments: exit status $status, want 2"
  [ -z "$out" ] || fail "$program $arguments: printed '$out' on standard output"
  [ "$err" = "$want" ] || fail "$program $arguments: standard error '$err', want '$want'"
done

# Qt's options are the window's too: with them, --version and --help still answer.
for arguments in "-platform offscreen --version" "--platform offscreen -style Fusion -reverse --version" \
  "-stylesheet=look.qss -qwindowgeometry 10x10+0+0 -display :99 -name k -nograb --port /dev/ttyS1 --version"; do
  # shellcheck disable=SC2086
  out="$(run "$bin/korvane" $arguments)"
  status=$?
  [ "$status" -eq 0 ] || fail "korvane $arguments: exit status $status"
  [ "$out" = "Korvane $version" ] || fail "korvane $arguments printed '$out', not 'Korvane $version'"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "--version, --help and refused command lines: Korvane $version, without a display"
