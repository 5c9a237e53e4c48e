#!/usr/bin/env bash
# The command lines of korvane-sim and korvane-avr-board, which parse them with the
# same code under rules of their own: each case's exit status, and a piece of what it
# prints, in English under an English locale and in French under a French one. Then
# which language each board speaks under which locale variables, by its --help and a
# refused option. Only cases that end at once; the boards' serving is tested elsewhere.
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
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs a board with only the locale variables given (NAME=value ...), the others unset;
# its standard output and standard error in out and err, its exit status in status.
run() {
  local locale="$1" board="$2"
  shift 2
  # shellcheck disable=SC2086  # the settings and the arguments are split on purpose
  out="$(cd "$work" && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG $locale \
    timeout 20 "$bin/$board" "$@" </dev/null 2>"$work/err")"
  status=$?
  err="$(cat "$work/err")"
}

# board | exit status | text the output (stdout and stderr) must hold in English |
# the same in French | arguments
cases=(
  "korvane-sim|0|Usage: korvane-sim|Utilisation : korvane-sim|--help"
  "korvane-sim|0|Usage: korvane-sim|Utilisation : korvane-sim|-h"
  "korvane-sim|0|Korvane |Korvane |--version"
  "korvane-sim|2|unknown option '--colour' (see --help)|option inconnue « --colour » (voir --help)|--help --colour"
  "korvane-sim|2|unknown option '--help'|option inconnue « --help »|--help=x"
  "korvane-sim|2|unexpected argument 'foo'|argument inattendu « foo »|foo"
  "korvane-sim|2|--type must be 9346, 9356, 9366, 9376 or 9386|--type doit être 9346, 9356, 9366, 9376 ou 9386|--type 9347"
  "korvane-sim|2|--type needs a value|l'option « --type » attend une valeur|--type"
  "korvane-sim|2|--init must be ff, 00, random[:SEED] or file:PATH|--init doit être ff, 00, random[:GRAINE] ou file:CHEMIN|--init 55"
  "korvane-sim|2|--init must be ff, 00, random[:SEED] or file:PATH|--init doit être ff, 00, random[:GRAINE] ou file:CHEMIN|--help --init 55"
  "korvane-sim|2|--init random:SEED needs a decimal seed|--init random:GRAINE attend une graine décimale|--init random:x"
  "korvane-sim|2|cannot read '/nonexistent/chip.bin'|impossible de lire « /nonexistent/chip.bin »|--init file:/nonexistent/chip.bin"
  "korvane-sim|2|'$work/512.bin' holds 512 bytes; the 9346 holds 128|« $work/512.bin » contient 512 octets ; la 9346 en contient 128|--init file:$work/512.bin"
  "korvane-sim|2|--chip must be present, absent or write-protected|--chip doit être present, absent ou write-protected|--chip absent:3"
  "korvane-sim|2|--stuck: address 80 is beyond the 9346 (last address 7F)|--stuck : l'adresse 80 est au-delà de la 9346 (dernière adresse 7F)|--stuck 80"
  "korvane-sim|2|--stuck: 'zz' is not a hex address|--stuck : « zz » n'est pas une adresse hexadécimale|--stuck 05,zz"
  "korvane-sim|2|--delay-ms must be a whole number 0..3600000|--delay-ms doit être un nombre entier de 0 à 3600000|--delay-ms 3600001"
  "korvane-sim|2|--org must be 8 or 16|--org doit être 8 ou 16|--org 32"
  "korvane-sim|2|fault '0:silent': the frame number must be 1 or more|panne « 0:silent » : le numéro de trame doit valoir 1 ou plus|--fault 0:silent"
  "korvane-sim|2|fault '2:garble': unknown kind 'garble'|panne « 2:garble » : genre « garble » inconnu|--fault 2:garble"
  "korvane-sim|2|fault '3:wrong:100': the reply byte must be hex 00..FF|panne « 3:wrong:100 » : l'octet de réponse doit être hexadécimal, de 00 à FF|--fault 3:wrong:100"
  "korvane-sim|2|fault '5' is not N:KIND[:ARG]|panne « 5 » : pas de la forme N:GENRE[:ARG]|--fault 5"
  "korvane-sim|2|--flaky: '05:8:50': BIT must be 0..7|--flaky : « 05:8:50 » : BIT doit être un nombre de 0 à 7|--flaky 05:8:50"
  "korvane-sim|2|--flaky: bit 3 of address 5 is given twice|--flaky : le bit 3 de l'adresse 5 est donné deux fois|--flaky 05:3:50 --flaky 5:3:10"
  "korvane-sim|2|--flaky-seed needs a decimal seed|--flaky-seed attend une graine décimale|--flaky-seed -1"
  "korvane-sim|2|unknown option '--refuse-ignored-writes'|option inconnue « --refuse-ignored-writes »|--refuse-ignored-writes=1"
  "korvane-sim|2|unknown option '--strict'|option inconnue « --strict »|--strict"
  "korvane-sim|1|cannot write the log /nonexistent/frames.jsonl: No such file or directory|impossible d'écrire le journal /nonexistent/frames.jsonl : aucun fichier ou dossier de ce nom|--log /nonexistent/frames.jsonl"
  "korvane-sim|1|cannot write the dump /nonexistent/chip.bin: No such file or directory|impossible d'écrire le contenu de la puce dans /nonexistent/chip.bin : aucun fichier ou dossier de ce nom|--dump /nonexistent/chip.bin"
  "korvane-avr-board|0|usage: korvane-avr-board|utilisation : korvane-avr-board|--help"
  "korvane-avr-board|0|usage: korvane-avr-board|utilisation : korvane-avr-board|-h"
  "korvane-avr-board|0|usage: korvane-avr-board|utilisation : korvane-avr-board|--help --colour"
  "korvane-avr-board|0|usage: korvane-avr-board|utilisation : korvane-avr-board|--help=x"
  "korvane-avr-board|0|usage: korvane-avr-board|utilisation : korvane-avr-board|--init 55 --help"
  "korvane-avr-board|2|unknown option '--version'|option inconnue « --version »|--version"
  "korvane-avr-board|2|unexpected argument 'foo'|argument inattendu « foo »|foo"
  "korvane-avr-board|2|--type must be 9346, 9356, 9366, 9376 or 9386|--type doit être 9346, 9356, 9366, 9376 ou 9386|--type 9347"
  "korvane-avr-board|2|--chip must be present, absent, absent:N (N from 1 to 9999999) or write-protected|--chip doit être present, absent, absent:N (N de 1 à 9999999) ou write-protected|--chip absent:0"
  "korvane-avr-board|2|--org must be 8 or 16|--org doit être 8 ou 16|--org 9"
  "korvane-avr-board|2|--protect must be FIRST-LAST, two addresses with FIRST <= LAST|--protect doit être DÉBUT-FIN, deux adresses, DÉBUT <= FIN|--protect 9-3"
  "korvane-avr-board|2|--corrupt-reply must be a byte number from 1|--corrupt-reply attend un numéro d'octet à partir de 1|--corrupt-reply 0"
  "korvane-avr-board|2|--flaky: bit 3 of address 5 is given twice|--flaky : le bit 3 de l'adresse 5 est donné deux fois|--flaky 05:3:50 --flaky 5:3:10"
  "korvane-avr-board|2|unknown option '--strict'|option inconnue « --strict »|--strict=1"
  "korvane-avr-board|2|unknown option '--fault'|option inconnue « --fault »|--fault 1:silent"
  "korvane-avr-board|1|--init must be ff, 00, random[:SEED] or file:PATH|--init doit être ff, 00, random[:GRAINE] ou file:CHEMIN|--init 55"
  "korvane-avr-board|1|cannot read '/nonexistent/chip.bin'|impossible de lire « /nonexistent/chip.bin »|--init file:/nonexistent/chip.bin"
  "korvane-avr-board|1|'$work/512.bin' holds 512 bytes; the 9346 holds 128|« $work/512.bin » contient 512 octets ; la 9346 en contient 128|--init file:$work/512.bin"
  "korvane-avr-board|1|no firmware ELF at '/nonexistent/board.elf'|aucun micrologiciel ELF à « /nonexistent/board.elf »|--firmware /nonexistent/board.elf"
  "korvane-avr-board|1|cannot write the log /nonexistent/frames.jsonl: No such file or directory|impossible d'écrire le journal /nonexistent/frames.jsonl : aucun fichier ou dossier de ce nom|--log /nonexistent/frames.jsonl"
  "korvane-avr-board|1|cannot write the dump /nonexistent/chip.bin: No such file or directory|impossible d'écrire le contenu de la puce dans /nonexistent/chip.bin : aucun fichier ou dossier de ce nom|--dump /nonexistent/chip.bin"
  "korvane-sim|2|--extension-version must be 1 or 2|--extension-version doit être 1 ou 2|--extension-version 3"
  "korvane-avr-board|2|--extension-version must be 1 or 2|--extension-version doit être 1 ou 2|--extension-version 0"
  "korvane-avr-board|2|--extension-version 1 runs the firmware built as version 1: --firmware may only give its speed|--extension-version 1 fait tourner le micrologiciel construit en version 1 : --firmware n'en donne que la vitesse|--firmware /tmp/x.elf --extension-version 1"
)

for c in "${cases[@]}"; do
  IFS='|' read -r board want english french arguments <<<"$c"
  # korvane-avr-board is built only with the AVR toolchain and simavr.
  [ -x "$bin/$board" ] || continue
  for language in English French; do
    if [ "$language" = English ]; then locale=LANG=en_US.UTF-8 text="$english"; else locale=LANG=fr_FR.UTF-8 text="$french"; fi
    ran=$((ran + 1))
    # shellcheck disable=SC2086  # the arguments are split on purpose
    run "$locale" "$board" $arguments
    if [ "$status" -ne "$want" ]; then
      fail "$board $arguments ($locale): exit status $status, want $want; it printed: $out$err"
    elif ! grep -qF -- "$text" <<<"$out$err"; then
      fail "$board $arguments ($locale): no '$text' in: $out$err"
    fi
  done
done

# The language by the locale variables: --help's first line on standard output, and the
# whole of standard error for a refused option, status 2 in either language.
# language | locale variables
locales=(
  "English|LANG=en_US.UTF-8"
  "English|LANG=en_GB.UTF-8"
  "English|LANG=en_AU"
  "English|LANGUAGE=en LANG=fr_FR.UTF-8"
  "English|LANGUAGE=de:en_GB:fr LANG=fr_FR.UTF-8"
  "English|LC_ALL=en_US.UTF-8 LANG=fr_FR.UTF-8"
  "English|LC_MESSAGES=en_GB.UTF-8 LANG=de_DE.UTF-8"
  "French|LANG=fr_FR.UTF-8"
  "French|LANG=C"
  "French|LANG=C.UTF-8"
  "French|LC_ALL=POSIX LANG=en_US.UTF-8"
  "French|LANGUAGE=en LANG=C"
  "French|LANGUAGE=fr:en LANG=en_US.UTF-8"
  "French|LANG=de_DE.UTF-8"
  "French|"
)
for l in "${locales[@]}"; do
  IFS='|' read -r language locale <<<"$l"
  for board in korvane-sim korvane-avr-board; do
    [ -x "$bin/$board" ] || continue
    if [ "$board" = korvane-sim ]; then
      english_help="Usage: korvane-sim [OPTION]..." french_help="Utilisation : korvane-sim [OPTION]..."
    else
      english_help="usage: korvane-avr-board [options]" french_help="utilisation : korvane-avr-board [options]"
    fi
    if [ "$language" = English ]; then
      help="$english_help" refused="$board: --type must be 9346, 9356, 9366, 9376 or 9386"
    else
      help="$french_help" refused="$board: --type doit être 9346, 9356, 9366, 9376 ou 9386"
    fi
    ran=$((ran + 1))
    run "$locale" "$board" --help
    [ "$status" -eq 0 ] || fail "$board --help ($locale): exit status $status"
    [ "$(head -n 1 <<<"$out")" = "$help" ] || fail "$board --help ($locale): begins '$(head -n 1 <<<"$out")', want '$help'"
    [ -z "$err" ] || fail "$board --help ($locale): printed '$err' on standard error"
    run "$locale" "$board" --type 9347
    [ "$status" -eq 2 ] || fail "$board --type 9347 ($locale): exit status $status, want 2"
    [ -z "$out" ] || fail "$board --type 9347 ($locale): printed '$out' on standard output"
    [ "$err" = "$refused" ] || fail "$board --type 9347 ($locale): standard error '$err', want '$refused'"
  done
done

# Each board's help says the same in both languages: the same options, the frames and
# requests it quotes (00 01 43), the log's ops and the log members in double quotes
# ("latch"), so that what is added to one text and not to the other shows.
named() {
  grep -oE -- '--[a-z][a-z0-9-]*|"[a-z_]+"|\b[0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2}\b|\b(PROBE|STREAM-READ|STREAM-WRITE|DETECT|CLOCK|INVALID)\b' |
    sort -u
}
for board in korvane-sim korvane-avr-board; do
  [ -x "$bin/$board" ] || continue
  ran=$((ran + 1))
  run LANG=en_US.UTF-8 "$board" --help
  english_help="$out"
  run LANG=fr_FR.UTF-8 "$board" --help
  diff -u --label "$board --help in English" --label "$board --help in French" \
    <(named <<<"$english_help") <(named <<<"$out") >&2 ||
    fail "$board --help: the English and the French help name different options, frames or log members"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures of $ran command lines failed" >&2
  exit 1
fi
echo "$ran command lines as expected, in English and in French"
