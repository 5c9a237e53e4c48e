#!/usr/bin/env bash
# Brings translations/*.ts up to date with the sources' words (Qt's lupdate): new words
# come in unfinished, words no longer in the sources go. Then translate the unfinished
# ones (Qt Linguist, or by hand in the file).
#   --check DIR   leave the files alone: update copies in DIR and say whether they differ,
#                 or whether a translation is missing (the suite's check).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lupdate="${LUPDATE:-/usr/lib/qt6/bin/lupdate}"
includes=(-I src)
sources=(src/app src/cli src/production src/sequencing src/imagefile src/link src/protocol src/languages)

check=""
if [ "${1:-}" = "--check" ]; then check="$2"; fi

cd "$root"
status=0
for ts in translations/*.ts; do
  target="$ts"
  if [ -n "$check" ]; then
    mkdir -p "$check/translations"
    cp "$ts" "$check/$ts"
    target="$check/$ts"
  fi
  "$lupdate" -silent -locations none -no-obsolete -extensions cpp,h "${includes[@]}" "${sources[@]}" -ts "$target"
  if [ -n "$check" ]; then
    if ! diff -u "$ts" "$target"; then
      echo "$ts is out of date with the sources: run scripts/update-translations.sh and translate" >&2
      status=1
    fi
    if grep -q 'type="unfinished"' "$target"; then
      echo "$ts: words without a translation:" >&2
      grep -B1 'type="unfinished"' "$target" | grep '<source>' >&2 || true
      status=1
    fi
  fi
done
exit $status
