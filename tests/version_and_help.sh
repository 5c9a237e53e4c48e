#!/usr/bin/env bash
# --version and --help of korvane, korvane-cli and korvane-sim, with no display: each
# --version prints exactly "Korvane VERSION" on standard output and succeeds, each
# --help succeeds on standard output, and the window's help tells how to choose the
# port. Used by ctest on the build and by scripts/check-package.sh on the package.
#
#   bash tests/version_and_help.sh BIN_DIR VERSION
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BIN_DIR VERSION" >&2; exit 2; }
bin="$1"
version="$2"
failures=0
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
  if [ "$program" = korvane ]; then
    for words in "--port DEVICE" '"Configuration"' "dialout"; do
      grep -qF -- "$words" <<<"$help" || fail "korvane --help does not mention $words"
    done
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "--version and --help: Korvane $version, without a display"
