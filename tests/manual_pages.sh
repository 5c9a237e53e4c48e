#!/usr/bin/env bash
# The English manual pages (docs/en/) against the French ones (docs/): a page in each
# language for every program, each pair with the same title line but for its section
# name, the same items in the same order (the options, commands and statuses each .TP
# names), and the same options mentioned as often in their bold lines (.B, .BI, .BR,
# .RB, .IB), so that an option added to one page and not to the other shows. Then each
# page formatted by man with no warning. With BIN_DIR, every long option a program's
# --help lists is an item of its page, so that an option added to the program and not
# to the pages shows too.
#
#   bash tests/manual_pages.sh DOCS_DIR [BIN_DIR]
set -uo pipefail
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: $0 DOCS_DIR [BIN_DIR]" >&2; exit 2; }
docs="$1"
bin="${2:-}"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The options a line names: \-x or \-\-long\-name after a space, a quote, a bracket or
# a bar, or at the start of the macro's arguments ("DATE\-HEURE" is no option).
options() { grep -oE '(^|[ "(\[|])\\-(\\-)?[A-Za-z][A-Za-z0-9]*(\\-[A-Za-z0-9]+)*' | sed -E 's/^[^\\]//'; }

# One line per .TP item: the options of the line that names it, or for an item in bold
# that is no option (a command, an exit status, a variable) its first word; nothing for
# the others (a file, whose name holds a word of its language).
items() {
  awk '/^\.TP/ { getline term; print term }' "$1" | while IFS= read -r term; do
    named="$(printf '%s\n' "$term" | options | tr '\n' ' ')"
    if [ -z "$named" ] && [[ "$term" =~ ^\.(B|BI|BR)\ \"?([^\" ]+) ]]; then named="${BASH_REMATCH[2]}"; fi
    printf '%s\n' "$named"
  done
}

# Every option of the bold lines, sorted.
mentions() { grep -E '^\.(B|BI|BR|RB|IB)( |$)' "$1" | options | sort; }

# The title line without its section name, which each page gives in its own language.
title() { sed -n '1s/^\(\.TH [^ ]* [0-9] "[^"]*" "[^"]*"\).*/\1/p' "$1"; }

pages=0
for french in "$docs"/*.1; do
  name="$(basename "$french")"
  english="$docs/en/$name"
  if [ ! -f "$english" ]; then
    fail "$name has no English page docs/en/$name"
    continue
  fi
  pages=$((pages + 1))
  [ -n "$(title "$french")" ] || fail "$name: no title line .TH NAME SECTION \"DATE\" \"SOURCE\""
  [ "$(title "$french")" = "$(title "$english")" ] ||
    fail "$name: title '$(title "$english")' in English, '$(title "$french")' in French"
  diff -u --label "docs/$name (.TP items)" --label "docs/en/$name (.TP items)" \
    <(items "$french") <(items "$english") >&2 || fail "$name: the items differ between the French and the English page"
  diff -u --label "docs/$name (options)" --label "docs/en/$name (options)" \
    <(mentions "$french") <(mentions "$english") >&2 ||
    fail "$name: the options mentioned differ between the French and the English page"
done
for english in "$docs"/en/*.1; do
  [ -f "$docs/$(basename "$english")" ] || fail "docs/en/$(basename "$english") has no French page"
done
[ "$pages" -gt 0 ] || fail "no manual page in $docs"

# The long options that begin a line of a program's help ("  -p, --port <PORT>",
# "  --clock KHZ"), against the long options of its page's items.
if [ -n "$bin" ]; then
  for french in "$docs"/*.1; do
    program="$bin/$(basename "$french" .1)"
    [ -x "$program" ] || continue
    help="$(env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 timeout 20 "$program" --help 2>/dev/null)" ||
      { fail "$program --help failed"; continue; }
    diff -u --label "$(basename "$program") --help" --label "docs/$(basename "$french") (.TP items)" \
      <(grep -oE -- '^ +(-[A-Za-z], )?--[a-z][a-z0-9-]*' <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u) \
      <(items "$french" | tr ' ' '\n' | grep -E '^\\-\\-' | sed 's/\\//g' | sort -u) >&2 ||
      fail "$(basename "$french"): the page's items are not the options of $(basename "$program") --help"
  done
fi

# Formatted as man would show them, with groff's warnings.
for page in "$docs"/*.1 "$docs"/en/*.1; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "$pages manual pages, each in French and in English with the same items and options"
