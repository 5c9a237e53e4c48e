/*
 * Turns the command line into an Options and supplies the help text in French and English.
 * parseOptions builds a table of this program's own options, each with a callback that writes into
 * the same Options, and passes it to the shared parser in boardshell. Checks that depend on the
 * chip type wait until that parser is done, because --type may stand anywhere on the line.
 * Throughout, an error travels as a text for the user and an empty string means success, so each
 * step returns at the first text that is not empty.
 */
#include "sim/options.h"

#include <cstdio>
#include <string_view>

#include "boardshell/language.h"
#include "boardshell/parse_number.h"
#include "protocol/eeprom_types.h"

namespace korvane::sim {

using boardshell::parseNumber;
using boardshell::say;

namespace {

// Reads a comma-separated list of hex addresses. For "05,7F" the first pass finds the comma at 2,
// stores 5 and removes three characters; the second finds no comma, stores 0x7F = 127 and stops.
// Addresses are appended, so a repeated --stuck adds to the list. An error further along leaves
// the earlier ones stored, which does no harm as parseOptions then fails as a whole. Whether an
// address fits the chip is not asked here, since the type may not be known yet.
std::string parseStuck(std::string_view v, Options& o) {
  while (!v.empty()) {
    const size_t comma = v.find(',');
    // With no comma left, comma is npos and substr takes all that remains, so the last item needs
    // no case of its own.
    const std::string_view item = v.substr(0, comma);
    uint32_t address = 0;
    // Base 16 without a prefix: "10" means address 16.
    if (!parseNumber(item, address, 16))
      return say("--stuck : « %1 » n'est pas une adresse hexadécimale", "--stuck: '%1' is not a hex address",
                 {item});
    o.stuck.push_back(address);
    // Has to come before remove_prefix: npos + 1 wraps to 0, nothing would be removed, and the
    // last address would be stored again without end. After a trailing comma, as in "05,", the
    // text becomes empty and the loop condition ends it instead.
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  // Each pass of the loop either stores an address or returns an error, so the list can be empty
  // here only when the value itself was empty.
  if (o.stuck.empty()) return say("--stuck attend au moins une adresse", "--stuck needs at least one address");
  return {};
}

// Shared by the options that take a plain whole number; name is there only for the message. Both
// ends of the range are accepted: with a max of 3600000, "0" and "3600000" pass and "3600001" is
// refused with the limit quoted. Zero has to pass because it is a meaningful setting, for example
// no pacing for --baud.
std::string parseCount(std::string_view name, std::string_view v, int64_t max, int64_t& out) {
  // out is compared only once the parse has succeeded. It is signed, so the test against 0 is what
  // turns away a negative number. The field may already hold the refused value when the error
  // returns, so the Options must not be used after a failure.
  if (!parseNumber(v, out) || out < 0 || out > max)
    return say("%1 doit être un nombre entier de 0 à %2", "%1 must be a whole number 0..%2",
               {name, std::to_string(max)});
  return {};
}

}  // namespace

// Fills o and returns the error text, empty on success. Options that are not given keep the values
// o came in with, so the caller passes a freshly made Options. After an error o may be half
// filled; main prints the text and exits without using it.
std::string parseOptions(int argc, char** argv, Options& o) {
  constexpr boardshell::CommandLineRules kRules{
      .helpEndsParsing = false, .versionOption = true, .initCheckedWhenParsed = true, .absentForFrames = false};
  // Makes a table entry for a number option. The pointer to member lets one lambda serve several
  // int64_t fields of Options: o.*field picks the one to fill. A field of another integer type
  // would not fit this signature and needs an entry of its own.
  auto count = [&o](std::string_view name, int64_t max, int64_t Options::*field) {
    // The callback runs later, inside parseCommandLine, when this call of count has long returned.
    // That is why name, max and field are captured by value, while o is captured by reference: it
    // belongs to the caller and outlives the table. The name is a view of a string literal, so
    // keeping a copy of the view is enough.
    return boardshell::OwnOption{name, true, [&o, name, max, field](std::string_view v) {
                                   return parseCount(name, v, max, o.*field);
                                 }};
  };
  // Each entry gives the option's name, whether it takes a value, and the callback that stores it.
  // A callback returns an error text, which is why the plain flags end with an empty std::string;
  // they ignore their argument. FaultPlan::add has the same contract and is returned directly, so
  // a repeated --fault adds to the plan in the order written, the order in which forFrame later
  // lists them. The last two entries come from boardshell and are given the field they are to
  // fill.
  std::vector<boardshell::OwnOption> own{
      count("--delay-ms", 3600000, &Options::delayMs),
      count("--baud", 100000000, &Options::baud),
      count("--write-time-ms", 3600000, &Options::writeTimeMs),
      count("--gap-ms", 3600000, &Options::gapMs),
      {"--stuck", true, [&o](std::string_view v) { return parseStuck(v, o); }},
      {"--fault", true, [&o](std::string_view v) { return o.faults.add(v); }},
      {"--refuse-ignored-writes", false, [&o](std::string_view) { o.refuseIgnoredWrites = true; return std::string(); }},
      {"--three-byte-only", false, [&o](std::string_view) { o.threeByteOnly = true; return std::string(); }},
      boardshell::extensionVersionOption(o.extensionVersion),
      boardshell::orgOption(o.org16),
  };
  // The flaky-bit options come as a ready-made group, and their callbacks need o.flaky, the object
  // that main later hands to the chip. They have to be in the table before parseCommandLine is
  // called below, or the parser would not know them.
  for (boardshell::OwnOption& option : boardshell::flakyOptions(o.flaky)) own.push_back(std::move(option));
  // This call runs the callbacks and fills the shared settings of o as well. Nothing above it may
  // depend on parsed values, and only after it does o.type hold the type the user asked for.
  if (std::string error = boardshell::parseCommandLine(argc, argv, kRules, own, o); !error.empty()) return error;

  // Checked late so that the order of the options does not matter: in "--stuck 1FF --type 9366"
  // the address, 511, lies beyond the default 9346 with its 128 bytes but is the last byte of a
  // 9366. The error is needed because ChipModel::addStuckCell drops an address beyond the chip
  // without a word, and the user would wait in vain for the cell to fail.
  for (uint32_t a : o.stuck)
    if (std::string error = boardshell::addressWithinChip("--stuck", a, o.type); !error.empty()) return error;
  // The last check, so its result is the result of the whole parse. Like the stuck cells, the
  // flaky bits need the final type: FlakyContacts::shiftOut looks them up by the address being
  // read, and a bit beyond the chip would never show.
  return boardshell::checkFlakyBits(o.flaky, o.type);
}

// Gives the whole text, final line break included, so main writes it with fputs and adds nothing.
// Limits and defaults are typed into the text by hand, such as PERCENT 1..100, which parseFlakyBit
// enforces, or the 4 ranges of time and speed whose maxima stand in parseOptions and are not
// mentioned here. A change to a documented limit, default or option therefore has to be made in
// the French and the English text alike.
std::string helpText() {
  // say takes the French text first, the English second and the values for %1 last. Each text
  // holds one %1, in the entry for --gap-ms, filled from BOARD_FRAME_GAP_MS so that the help
  // follows the firmware's constant. These are raw strings: line breaks and indentation are
  // printed exactly as typed, backslashes are not escapes, and a closing parenthesis directly
  // followed by a double quote would end the text early.
  return say(R"(Utilisation : korvane-sim [OPTION]...
Une carte de programmation d'EEPROM Microwire simulée sur un pseudo-terminal.

La carte ouvre un pseudo-terminal, écrit « PTY <périphérique> » en première ligne de la
sortie standard et sert jusqu'à SIGTERM ou SIGINT. Le périphérique s'ouvre comme un port
série (à n'importe quelle vitesse ; la ligne est brute, 8 bits). La carte le garde
elle-même ouvert : un client peut ouvrir, fermer et rouvrir le port à volonté.

Chaque groupe de trois octets reçus forme une trame d'instruction ; la carte répond à
chaque trame par un octet : la donnée pour READ, le code d'accusé de réception pour les
autres (EWEN 01, ERASE 02, ERAL 03, WRITE 04, WRAL 05, EWDS 06), même quand le verrou
d'autorisation d'écriture de la puce est fermé et que la puce n'a pas changé (sauf avec
--refuse-ignored-writes). Une trame qui n'est pas une instruction, ou qui a été
construite pour un autre type de puce que celui installé, reçoit EE (aucun code
d'accusé de réception) et ne change rien.

La carte parle aussi l'extension de docs/board.md (version 2), sauf avec
--three-byte-only : l'interrogation 00 01 4B, la lecture en flux 00 01 52 et l'écriture
en flux 00 01 57 par blocs de 64 octets, la détection de la puce 00 01 44, et l'horloge
de la puce 00 01 43 (0 pour la pleine vitesse, 250, 50 ou 10 kHz, réponse AA KK KK ;
elle tient jusqu'à ce qu'on la change). Une lecture en flux avec le drapeau séquentiel
envoie un seul READ pour toute la plage, sinon un par adresse. Une écriture en flux
programme chaque octet (ou mot) par son propre WRITE et répond à chaque bloc
A8 SS AA AA : 00, EA là où la puce a ignoré un WRITE (verrou fermé, puce protégée en
écriture ou absente, cellule --stuck), EB (panne busy), EC pour un bloc dont le CRC ou
la longueur ne va pas, ED après 500 ms sans données ; après toute réponse autre que 00,
elle ignore les octets jusqu'à ce que la ligne se soit tue plus de --gap-ms. Une
requête est abandonnée comme une trame quand un silence de plus de --gap-ms sépare
deux de ses octets d'en-tête et de paramètres.

Options :
  --type 9346|9356|9366|9376|9386
                      puce installée sur la carte (9346 par défaut)
  --init ff|00|random[:GRAINE]|file:CHEMIN
                      contenu à la mise sous tension (ff par défaut). random sans
                      graine en tire une et l'écrit sur la sortie d'erreur ; un fichier
                      doit contenir exactement la taille de la puce, l'octet i à
                      l'adresse i
  --delay-ms N        attend N ms avant chaque réponse (0 par défaut)
  --baud N            rythme la ligne comme à N bauds : chaque réponse attend les 40
                      temps de bit que les 3 octets de sa trame et l'octet de réponse
                      prennent sur la ligne (10 temps de bit par octet) ; 0 = pas de
                      rythme (par défaut). Les octets de l'extension prennent aussi dix
                      temps de bit chacun, dans les deux sens : les octets d'une requête
                      avant que la carte n'agisse, puis chaque bloc de la réponse. La
                      réponse à l'interrogation donne N (9600 sans rythme)
  --write-time-ms N   temps d'écriture de la puce ajouté avant la réponse de WRITE,
                      ERASE, ERAL et WRAL (0 par défaut) ; dans une écriture en flux,
                      ajouté pour chaque octet (ou mot) que la puce programme avant la
                      réponse au bloc
  --three-byte-only   une carte sans l'extension : l'interrogation et toute trame
                      d'en-tête 00 01 C sont des trames sans instruction, qui reçoivent EE
  --extension-version 1|2
                      la version de l'extension qu'annonce l'interrogation (2 par
                      défaut) ; 1 est l'extension sans l'horloge de la puce : 00 01 43
                      reçoit EE, trois octets qui ne sont pas une instruction
  --org 8|16          organisation de la puce (8 par défaut). Avec 16 (ORG en l'air),
                      l'extension lit et écrit des mots, octet de poids fort d'abord ; un
                      READ de trois octets rend les bits 14 à 7 du mot d'adresse
                      adresse>>1 (un octet du mot), et WRITE, ERASE, ERAL et WRAL sont
                      refusés par EA
  --gap-ms N          une trame incomplète suivie de plus de N ms de silence est
                      abandonnée (%1 par défaut, comme le micrologiciel de la carte)
  --log CHEMIN        un objet JSON par trame et par ligne, chaque ligne écrite aussitôt :
                        {"n":1,"frame":"000300","op":"READ","type":9346,"addr":0,
                         "data":null,"reply":"FF"}
                      n compte les lignes du journal à partir de 1 ; op vaut READ, WRITE,
                      ERASE, EWEN, EWDS, ERAL, WRAL ou INVALID ; type est le type de
                      puce pour lequel la trame a été construite (null si aucun) ; addr
                      et data sont des nombres ou null ; reply est l'octet renvoyé, en
                      hexadécimal, null quand rien n'a été renvoyé.
                      Avec --org 16, les trames EWEN, EWDS, ERASE et ERAL reçoivent aussi
                      "violation":true (et une ligne sur la sortie d'erreur) : construites
                      pour des octets, elles envoient un bit d'adresse de trop à la puce.
                      Une requête de l'extension fait une ligne, op PROBE, STREAM-READ,
                      STREAM-WRITE, DETECT ou CLOCK (INVALID pour une requête inconnue),
                      avec params, type, org, addr, count, sequential, le khz d'une
                      requête d'horloge et un résumé de la réponse
                      (src/boardshell/request_record.h) ; la ligne d'une écriture en
                      flux est écrite à la fin de l'écriture, avec "latch", le verrou
                      d'autorisation d'écriture de la puce tel que la carte l'a laissé
                      (après son propre EWDS pour une puce en mots)
  --dump CHEMIN       le contenu de la puce en octets bruts (taille de la puce), écrit
                      au départ, réécrit (fichier temporaire, puis renommage) après
                      chaque changement de la mémoire, et à la sortie. La ligne du
                      journal et le contenu d'une trame sont écrits avant l'envoi de sa
                      réponse
  --chip present|absent|write-protected
                      ce que tient le support (present par défaut) : absent répond FF à
                      READ et ne programme rien ; write-protected se lit mais ne
                      programme rien, quoi qu'en dise EWEN
  --refuse-ignored-writes
                      répond EA, au lieu de leur accusé de réception, aux WRITE, ERASE,
                      ERAL et WRAL que la puce ignore (écriture désactivée, puce protégée
                      ou absente), comme le micrologiciel de la carte quand la puce ne
                      montre pas BUSY ; --write-time-ms ne s'y applique pas
  --stuck ADRESSE[,ADRESSE...]
                      cellules défaillantes (adresses hexadécimales, par exemple 05,7F)
                      qui ne changent jamais à l'écriture ni à l'effacement ; une
                      écriture en flux répond EA à une telle cellule (à son mot avec
                      --org 16)
  --flaky ADRESSE:BIT:POURCENT[:KHZ]
                      un mauvais contact : chaque fois que la puce est lue à ADRESSE
                      (hexadécimale), le bit BIT (0 à 7) de l'octet sort inversé avec une
                      chance de POURCENT (1 à 100) sur cent, dans les trames READ comme
                      dans les lectures en flux ; le contenu (--dump) reste tel quel.
                      Avec KHZ, seulement tant que l'horloge de la puce dépasse KHZ kHz :
                      à pleine vitesse la carte la cadence à 1000 kHz, donc un KHZ
                      inférieur à 1000 s'applique toujours, 1000 ou plus jamais ; après
                      une requête d'horloge (00 01 43), c'est l'horloge qu'elle a fixée
                      (250, 50 ou 10 kHz) qui compte, pour les trames comme pour les
                      lectures en flux. Avec --org 16, ADRESSE désigne un octet comme
                      dans le contenu : 2w est l'octet haut du mot w (BIT est alors le
                      bit 8+BIT du mot), 2w+1 son octet bas ; un READ de trois octets ne
                      montre que les bits 14 à 7 du mot.
                      Répétable, un bit à chaque fois
  --flaky-seed N      graine des tirages des mauvais contacts (décimale, 1 par défaut) :
                      la même graine donne les mêmes lectures dans le même ordre
  --fault N:GENRE[:ARG]
                      à la N-ième trame complète ou requête de l'extension (à partir de
                      1, le n du journal), se comporter mal ; répétable, et plusieurs
                      genres peuvent toucher la même trame :
                        wrong[:OCTET]  répond OCTET (hexadécimal) au lieu du bon octet ;
                                       par défaut : le vrai octet XOR FF pour READ, EE
                                       pour les autres (11 là où EE était juste) ; la
                                       puce exécute quand même l'instruction
                        silent         n'envoie aucune réponse (la puce agit quand même)
                        extra[:NOMBRE] envoie NOMBRE octets 55 (2 par défaut) juste
                                       après la réponse, dans la même écriture
                        stray[:MS]     envoie un octet 5A isolé MS ms (20 par défaut)
                                       après la réponse
                        hangup-before  la puce agit, puis la carte disparaît au lieu de
                                       répondre, comme un câble arraché : elle ferme les
                                       deux côtés du pseudo-terminal et se termine
                        hangup-after   répond, puis disparaît de la même façon
                      et pour les requêtes de l'extension (wrong change le premier octet
                      de la réponse ; silent, extra, stray et les raccrochages touchent
                      toute la réponse, les réponses d'une écriture en flux ensemble) :
                        corrupt[:OCTET]
                                       une lecture en flux : l'octet de données OCTET
                                       (0 par défaut) de la plage sort XOR FF, le CRC de
                                       son bloc restant celui des vraies données
                        hangup-mid[:NOMBRE]
                                       envoie NOMBRE octets (8 par défaut) de la réponse,
                                       puis disparaît
                        busy[:K]       la puce ne se dit jamais prête : une trame WRITE,
                                       ERASE, ERAL ou WRAL reçoit EB après 50 ms (et est
                                       quand même exécutée) ; dans une écriture en flux,
                                       l'unité K (0 par défaut) depuis la première
                                       adresse est programmée et reçoit EB
  -h, --help          affiche cette aide et se termine
      --version       affiche la version et se termine

Code de sortie : 0 après SIGTERM/SIGINT ou une panne de raccrochage, 1 si le
pseudo-terminal ou un fichier ne peut être préparé, 2 pour une ligne de commande
incorrecte.
)",
             R"(Usage: korvane-sim [OPTION]...
A simulated Microwire EEPROM programmer board on a pseudo-terminal.

The board opens a pseudo-terminal, prints "PTY <slave path>" as its first line on
standard output and serves until SIGTERM or SIGINT. Open the slave path as a serial
port (any speed; the line is raw, 8 bits). The board keeps the slave open itself, so a
client may open, close and reopen the port at will.

Every three bytes received make one instruction frame; the board answers each frame
with one byte: the data byte for READ, the acknowledgement code for the others
(EWEN 01, ERASE 02, ERAL 03, WRITE 04, WRAL 05, EWDS 06), also when the chip's write
enable latch is off and the chip did not change (unless --refuse-ignored-writes). A
frame that is no instruction, or that was built for another chip type than the
fitted one, is answered with EE (no acknowledgement code) and changes nothing.

The board also speaks the extension of docs/board.md (version 2), unless
--three-byte-only: the probe 00 01 4B, streamed reads 00 01 52 and writes 00 01 57
in blocks of 64 bytes, chip detection 00 01 44, and the chip clock 00 01 43 (0 for
full speed, 250, 50 or 10 kHz, answered AA KK KK; it holds until changed). A
streamed read with the sequential flag clocks one READ for the whole range, otherwise
one per address. A streamed write programs each byte (word) with its own WRITE and
answers each block A8 SS AA AA: 00, EA where the chip ignored a WRITE (latch off,
write-protected, absent, a --stuck cell), EB (fault busy), EC for a block whose CRC or
length does not check, ED after 500 ms without data; after any but 00 it drops bytes
until the line has been quiet for --gap-ms. A request is dropped like a frame when a
gap of more than --gap-ms falls between two of its header and parameter bytes.

Options:
  --type 9346|9356|9366|9376|9386
                      chip fitted to the board (default 9346)
  --init ff|00|random[:SEED]|file:PATH
                      contents at power-up (default ff). random without a seed draws
                      one and prints it on standard error; a file must hold exactly the
                      chip's size in bytes, byte i for address i
  --delay-ms N        wait N ms before each reply (default 0)
  --baud N            pace the line as N baud would: each reply waits for the 40 bit
                      times that its frame's 3 bytes and the reply byte take on the
                      line (10 bit times per byte); 0 = no pacing (default). The
                      extension's bytes take ten bit times each as well, both ways:
                      a request's bytes before the board acts, then each block of
                      the reply. The probe's answer gives N (9600 without pacing)
  --write-time-ms N   chip write cycle time added before the reply of WRITE, ERASE,
                      ERAL and WRAL (default 0); in a streamed write, added for each
                      byte (word) the chip programs before the block's answer
  --three-byte-only   a board without the extension: the probe and every header
                      frame 00 01 C are frames of no instruction, answered EE
  --extension-version 1|2
                      the extension's version the probe announces (2); 1 is the
                      extension without the chip clock: 00 01 43 is answered EE as
                      three bytes that are no instruction
  --org 8|16          the chip's organisation (default 8). With 16 (ORG open) the
                      extension reads and writes words, high byte first; a three-byte
                      READ gives bits 14..7 of word address>>1 (one byte of it), and
                      WRITE, ERASE, ERAL and WRAL are refused with EA
  --gap-ms N          a partial frame followed by more than N ms of silence is dropped
                      (default %1, as the board's firmware)
  --log PATH          one JSON object per frame and line, flushed per line:
                        {"n":1,"frame":"000300","op":"READ","type":9346,"addr":0,
                         "data":null,"reply":"FF"}
                      n counts log lines from 1; op is READ, WRITE, ERASE, EWEN,
                      EWDS, ERAL, WRAL or INVALID; type is the chip type the frame was
                      built for (null if none); addr and data are numbers or null;
                      reply is the byte sent back in hex, null when none was sent.
                      With --org 16, EWEN, EWDS, ERASE and ERAL frames also get
                      "violation":true (and a line on standard error): built for
                      bytes, they clock one address bit too many for the part.
                      An extension request is one line, op PROBE, STREAM-READ,
                      STREAM-WRITE, DETECT or CLOCK (INVALID for an unknown request),
                      with params, type, org, addr, count, sequential, a clock's khz
                      and a summary of the reply (src/boardshell/request_record.h); a
                      streamed write's line is written when the write ends, with
                      "latch", the chip's write enable latch as the board has done
                      with it (after its own EWDS for a part in words)
  --dump PATH         the chip's contents as raw bytes (chip size), written at start,
                      rewritten (temporary file, then rename) after every change of
                      memory, and at exit. The log line and the dump of a frame are
                      written before its reply is sent
  --chip present|absent|write-protected
                      what the socket holds (default present): absent answers READ
                      with FF and programs nothing; write-protected reads but programs
                      nothing, whatever EWEN says
  --refuse-ignored-writes
                      answer WRITE, ERASE, ERAL and WRAL that the chip ignores
                      (write-disabled, write-protected or absent) with EA instead of
                      their acknowledgement, as the board's firmware does when the
                      chip shows no BUSY; --write-time-ms is not spent on them
  --stuck ADDR[,ADDR...]
                      failing cells (hex addresses, e.g. 05,7F) that never change when
                      written or erased; a streamed write answers EA at such a cell
                      (at its word with --org 16)
  --flaky ADDR:BIT:PERCENT[:KHZ]
                      a flaky contact: each time the chip is read at ADDR (hex), bit
                      BIT (0..7) of the byte goes out inverted with a chance of
                      PERCENT (1..100) in a hundred, in READ frames and streamed
                      reads alike; the contents (--dump) stay as they are. With KHZ,
                      only while the chip's clock is above KHZ kHz: at full speed the
                      board clocks it at 1000 kHz, so a KHZ below 1000 applies and
                      1000 or more never does; after a clock request (00 01 43) the
                      clock it set (250, 50 or 10 kHz) counts, for frames and
                      streamed reads alike. With --org 16, ADDR names a byte as in the
                      dump: 2w is word w's high byte (BIT is word bit 8+BIT), 2w+1
                      its low byte; a three-byte READ only shows word bits 14..7.
                      Repeatable, one bit each
  --flaky-seed N      seed of the flaky bits' draws (decimal, default 1): the same
                      seed gives the same reads in the same order
  --fault N:KIND[:ARG]
                      on the Nth complete frame or extension request (from 1, the
                      log's n), misbehave; repeatable, and several kinds may hit the
                      same frame:
                        wrong[:BYTE]   reply BYTE (hex) instead of the right byte;
                                       default: READ the true byte XOR FF, others EE
                                       (11 where EE was right); the chip still
                                       carries the instruction out
                        silent         send no reply (the chip still acts)
                        extra[:COUNT]  send COUNT (default 2) bytes 55 right after
                                       the reply, in the same write
                        stray[:MS]     send one lone byte 5A MS ms (default 20) after
                                       the reply
                        hangup-before  the chip acts, then the board disappears
                                       instead of replying, as a pulled cable: it
                                       closes both sides of the pseudo-terminal and
                                       exits
                        hangup-after   reply, then disappear the same way
                      and for extension requests (wrong changes the first byte of the
                      reply, silent, extra, stray and the hang-ups hit the whole
                      reply, a streamed write's answers together):
                        corrupt[:BYTE] a streamed read: data byte BYTE (default 0)
                                       of the range goes out XOR FF, its block's
                                       CRC that of the true data
                        hangup-mid[:COUNT]
                                       send COUNT bytes (default 8) of the reply,
                                       then disappear
                        busy[:K]       the chip never reports ready: a WRITE,
                                       ERASE, ERAL or WRAL frame is answered EB after
                                       50 ms (still carried out); in a streamed
                                       write, unit K (default 0) from the first
                                       address is programmed and answered EB
  -h, --help          show this text and exit
      --version       show the version and exit

Exit status: 0 when stopped by SIGTERM/SIGINT or after a hang-up fault, 1 when the
pseudo-terminal or a file cannot be set up, 2 for a bad command line.
)",
             {std::to_string(BOARD_FRAME_GAP_MS)});
}

}  // namespace korvane::sim
