#!/usr/bin/env bash
# The command lines of korvane-sim and korvane-avr-board, which parse them with the
# same code under rules of their own: each case's exit status, and a piece of what it
# prints. Only cases that end at once; the boards' serving is tested elsewhere.
#
#   bash tests/board_command_lines.sh BIN_DIR
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BIN_DIR" >&2; exit 2; }
bin="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 512 /dev/zero >"$work/512.bin"
failures=0
ran=0

# board | exit status | text the output (stdout and stderr) must hold | arguments
cases=(
  "korvane-sim|0|Usage: korvane-sim|--help"
  "korvane-sim|0|Usage: korvane-sim|-h"
  "korvane-sim|0|Korvane |--version"
  "korvane-sim|2|unknown option '--colour'|--help --colour"
  "korvane-sim|2|unknown option '--help'|--help=x"
  "korvane-sim|2|unexpected argument 'foo'|foo"
  "korvane-sim|2|--type must be 9346, 9356, 9366, 9376 or 9386|--type 9347"
  "korvane-sim|2|--type needs a value|--type"
  "korvane-sim|2|--init must be ff, 00, random[:SEED] or file:PATH|--init 55"
  "korvane-sim|2|--init must be ff, 00, random[:SEED] or file:PATH|--help --init 55"
  "korvane-sim|2|cannot read '/nonexistent/chip.bin'|--init file:/nonexistent/chip.bin"
  "korvane-sim|2|'$work/512.bin' holds 512 bytes; the 9346 holds 128|--init file:$work/512.bin"
  "korvane-sim|2|--chip must be present, absent or write-protected|--chip absent:3"
  "korvane-sim|2|--stuck: address 80 is beyond the 9346|--stuck 80"
  "korvane-sim|2|unknown option '--refuse-ignored-writes'|--refuse-ignored-writes=1"
  "korvane-sim|2|unknown option '--strict'|--strict"
  "korvane-sim|2|--extension-version must be 1 or 2|--extension-version 3"
  "korvane-avr-board|2|--extension-version must be 1 or 2|--extension-version 0"
  "korvane-avr-board|2|--extension-version 1 runs the firmware built as version 1: --firmware may only give its speed|--firmware /tmp/x.elf --extension-version 1"
  "korvane-sim|1|cannot write the log /nonexistent/frames.jsonl: No such file or directory|--log /nonexistent/frames.jsonl"
  "korvane-sim|1|cannot write the dump /nonexistent/chip.bin: No such file or directory|--dump /nonexistent/chip.bin"
  "korvane-avr-board|0|usage: korvane-avr-board|--help"
  "korvane-avr-board|0|usage: korvane-avr-board|-h"
  "korvane-avr-board|0|usage: korvane-avr-board|--help --colour"
  "korvane-avr-board|0|usage: korvane-avr-board|--help=x"
  "korvane-avr-board|0|usage: korvane-avr-board|--init 55 --help"
  "korvane-avr-board|2|unknown option '--version'|--version"
  "korvane-avr-board|2|unexpected argument 'foo'|foo"
  "korvane-avr-board|2|--type must be 9346, 9356, 9366, 9376 or 9386|--type 9347"
  "korvane-avr-board|2|--chip must be present, absent, absent:N (N from 1 to 9999999) or write-protected|--chip absent:0"
  "korvane-avr-board|2|unknown option '--strict'|--strict=1"
  "korvane-avr-board|2|unknown option '--fault'|--fault 1:silent"
  "korvane-avr-board|1|--init must be ff, 00, random[:SEED] or file:PATH|--init 55"
  "korvane-avr-board|1|cannot read '/nonexistent/chip.bin'|--init file:/nonexistent/chip.bin"
  "korvane-avr-board|1|'$work/512.bin' holds 512 bytes; the 9346 holds 128|--init file:$work/512.bin"
  "korvane-avr-board|1|no firmware ELF at '/nonexistent/board.elf'|--firmware /nonexistent/board.elf"
  "korvane-avr-board|1|cannot write the log /nonexistent/frames.jsonl: No such file or directory|--log /nonexistent/frames.jsonl"
  "korvane-avr-board|1|cannot write the dump /nonexistent/chip.bin: No such file or directory|--dump /nonexistent/chip.bin"
)

for c in "${cases[@]}"; do
  IFS='|' read -r board want text arguments <<<"$c"
  # korvane-avr-board is built only with the AVR toolchain and simavr.
  [ -x "$bin/$board" ] || continue
  ran=$((ran + 1))
  # shellcheck disable=SC2086  # the arguments are split on purpose
  out="$(cd "$work" && timeout 20 "$bin/$board" $arguments </dev/null 2>&1)"
  status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL: $board $arguments: exit status $status, want $want; it printed: $out" >&2
    failures=$((failures + 1))
  elif ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $board $arguments: no '$text' in: $out" >&2
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures of $ran command lines failed" >&2
  exit 1
fi
echo "$ran command lines as expected"
