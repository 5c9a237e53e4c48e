// korvane-avr-board: the programmer board's own firmware running on an emulated
// ATmega328P (simavr) at 16 MHz, with a pin-level 93x6 chip on its Microwire pins and
// its serial line on a pseudo-terminal. Speaks like korvane-sim on its command line,
// so that whatever drives one can drive the other.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <avr_ioport.h>
#include <sim_avr.h>
#include <sim_cycle_timers.h>
#include <sim_elf.h>
#include <sim_io.h>
#include <sim_irq.h>
#include <sim_time.h>

#include "avrboard/event_queue.h"
#include "avrboard/microwire_chip.h"
#include "avrboard/serial_bridge.h"
#include "boardshell/chip_contents.h"
#include "boardshell/command_line.h"
#include "boardshell/flaky_bits.h"
#include "boardshell/frame_log.h"
#include "boardshell/language.h"
#include "boardshell/parse_number.h"
#include "protocol/hex.h"

#ifndef KORVANE_FIRMWARE_ELF
#define KORVANE_FIRMWARE_ELF ""
#endif
#ifndef KORVANE_FIRMWARE_V1_ELF
#define KORVANE_FIRMWARE_V1_ELF ""
#endif
#ifndef KORVANE_FIRMWARE_DIR
#define KORVANE_FIRMWARE_DIR ""
#endif

namespace korvane::avrboard {
namespace {

using boardshell::say;

// Written by onSignal, polled by run() and by the waiting loop in tick(). volatile sig_atomic_t is
// the type the language lets a signal handler store to, so the handler sets it and leaves the work
// to those loops.
volatile std::sig_atomic_t stopRequested = 0;

void complain(const std::string& text) { boardshell::tell("korvane-avr-board", text); }

void onSignal(int) { stopRequested = 1; }

// Port B pins of the board (firmware/board_pins.h).
constexpr int kPinCs = 0;
constexpr int kPinSk = 1;
constexpr int kPinDi = 2;
constexpr int kPinDo = 3;
// These numbers double as the cases of onPin, where the IRQ's index within the port is the pin
// number.
constexpr int kPinLed = 5;

// How often the host looks at the terminal and at the wall clock, in AVR time.
constexpr uint32_t kTickUs = 250;

// The options every board takes (type, init, log, dump, chip, help) and this board's
// own.
struct Options : boardshell::BoardOptions {
  std::string firmware = KORVANE_FIRMWARE_ELF;
  bool strict = false;
  bool realTime = false;
  bool org16 = false;
  // -1 means nothing is protected: start() calls protect() only from 0 up. Both ends come from one
  // --protect, which is refused unless first <= last.
  int protectFirst = -1, protectLast = -1;
  // Counting starts at 1 and the option refuses less, so the default 0 names no byte.
  int corruptReply = 0;  // the Nth byte from the board to the PC arrives corrupted
  bool sequential = true;
  boardshell::FlakyOptions flaky;
  // Kept beside firmware, which the option may turn into a path: the version 1 choice in
  // parseOptions still has to know whether a speed, a path or nothing was given.
  std::string firmwareChosen;  // --firmware as given
  int extensionVersion = 2;  // 1: the firmware built as the extension's version 1
  bool skTimes = false;
};

// "sk" of --sk-times: what the chip saw of SK since the last line.
std::string skMember(MicrowireChip::SkTimes times) {
  std::string text = "\"sk\":{\"high\":" + std::to_string(times.shortestHigh) +
                     ",\"low\":" + std::to_string(times.shortestLow) + ",\"periods\":" +
                     std::to_string(times.periods.size());
  // With no period measured, "periods" is 0 and the three figures below are left out, since
  // front() and back() need at least one element.
  if (!times.periods.empty()) {
    // Sorts the function's own copy. The median is the element at size / 2, the upper of the
    // middle two for an even count: 2000, 2100, 2200 and 2800 give 2200.
    std::sort(times.periods.begin(), times.periods.end());
    text += ",\"shortest\":" + std::to_string(times.periods.front()) +
            ",\"median\":" + std::to_string(times.periods[times.periods.size() / 2]) +
            ",\"longest\":" + std::to_string(times.periods.back());
  }
  return text + '}';
}

// "115200" and the like: a line speed rather than a path.
bool isRate(const std::string& text) {
  // Seven digits are enough for 1000000; an eight-digit text counts as a path. A firmware file
  // whose name is itself a short number has to be given as ./9600 to be taken as a path.
  return !text.empty() && text.size() <= 7 && text.find_first_not_of("0123456789") == std::string::npos;
}

void usage(std::FILE* to) {
  // One list fills %1 and %2 of both languages, so the numbering must stay the same in the two
  // texts. The version 1 path is joined in by literal concatenation instead, which needs that
  // macro to be a string literal.
  const std::string text = say(
      "utilisation : korvane-avr-board [options]\n"
      "Fait tourner le micrologiciel de la carte de programmation sur un ATmega328P émulé, une\n"
      "EEPROM 93x6 sur ses broches ; écrit « PTY <périphérique> » avec la ligne série de la\n"
      "carte, puis sert jusqu'à SIGTERM ou SIGINT.\n"
      "  --type 9346|9356|9366|9376|9386  la puce installée (9346)\n"
      "  --init ff|00|random[:GRAINE]|file:CHEMIN  son contenu au départ (ff)\n"
      "  --firmware CHEMIN|BAUDS  l'ELF du micrologiciel (%1) ; BAUDS choisit\n"
      "                    korvane-board-BAUDS.elf dans %2\n"
      "                    (9600, 19200, 38400, 57600, 115200, 250000, 500000 et\n"
      "                    1000000 sont construits) ; la ligne fonctionne à la vitesse du\n"
      "                    micrologiciel, et les octets que le PC envoie à une autre vitesse\n"
      "                    sont perdus\n"
      "  --chip present|absent[:N]|write-protected\n"
      "                    ce que tient le support (present) : absent ne pilote jamais DO et\n"
      "                    ne programme rien (avec N, une puce est installée après la N-ième\n"
      "                    trame) ; write-protected se lit mais ignore la programmation,\n"
      "                    jamais BUSY\n"
      "  --extension-version 1|2\n"
      "                    l'extension du micrologiciel (2) ; 1 fait tourner le micrologiciel\n"
      "                    construit en version 1 (" KORVANE_FIRMWARE_V1_ELF ", ou\n"
      "                    korvane-board-v1-BAUDS.elf avec --firmware BAUDS), sans l'horloge\n"
      "                    de la puce : il annonce la version 1 et répond EE à 00 01 43\n"
      "  --sk-times        chaque ligne du journal gagne \"sk\" : SK tel que la puce l'a vu\n"
      "                    depuis la ligne précédente, les plus courts temps haut et bas et\n"
      "                    les temps d'un front montant au suivant dans une instruction\n"
      "                    (leur nombre, le plus court, le médian, le plus long), en ns\n"
      "  --org 8|16        l'organisation de la puce (8) : 16, c'est ORG en l'air, un bit\n"
      "                    d'adresse de moins et des mots de 16 bits, rangés octet haut\n"
      "                    d'abord dans le contenu\n"
      "  --protect DÉBUT-FIN  adresses (octets, ou mots avec --org 16) dont la puce ignore\n"
      "                    WRITE et ERASE : jamais BUSY, rien n'est programmé\n"
      "  --no-sequential   la puce ne lit pas en séquence : les coups d'horloge au-delà des\n"
      "                    bits de données d'un READ donnent des 1, et comptent comme des\n"
      "                    fautes sur le bus\n"
      "  --flaky ADRESSE:BIT:POURCENT[:KHZ]\n"
      "                    un mauvais contact : chaque fois que la puce sort son octet à\n"
      "                    ADRESSE (hexadécimale), le bit BIT (0 à 7) sort inversé sur DO avec\n"
      "                    une chance de POURCENT (1 à 100) sur cent, dans les trames READ\n"
      "                    comme dans les lectures en flux ; le contenu (--dump) garde les\n"
      "                    vraies données. Avec KHZ, seulement tant que l'horloge de la puce\n"
      "                    dépasse KHZ kHz, mesurée sur SK : le plus court écart d'un front\n"
      "                    montant au suivant depuis la montée de CS, quand l'octet commence à\n"
      "                    sortir. Le micrologiciel cadence les bits d'adresse à environ\n"
      "                    360 kHz et les bits de données à environ 470 kHz : un KHZ inférieur\n"
      "                    à 360 s'applique toujours, 470 ou plus (1000 aussi) jamais. Avec\n"
      "                    --org 16, ADRESSE désigne un octet comme dans le contenu : 2w est\n"
      "                    l'octet haut du mot w, 2w+1 son octet bas. Comme celui de\n"
      "                    korvane-sim ; répétable, un bit à chaque fois\n"
      "  --flaky-seed N    graine des tirages des mauvais contacts (décimale, 1 par défaut) :\n"
      "                    la même graine donne les mêmes lectures dans le même ordre, comme\n"
      "                    sur korvane-sim\n"
      "  --corrupt-reply N le N-ième octet que la carte envoie arrive au PC avec son bit de\n"
      "                    poids faible inversé, comme le livrerait une ligne perturbée\n"
      "  --log CHEMIN      une ligne JSON par trame reçue, avec la réponse et la LED ; la\n"
      "                    ligne d'une requête de l'extension (op PROBE, STREAM-READ,\n"
      "                    STREAM-WRITE, DETECT ou CLOCK) résume toute sa réponse, comme\n"
      "                    celle de korvane-sim\n"
      "  --dump CHEMIN     le contenu de la puce en octets bruts, tenu à jour\n"
      "  --strict          se termine avec le code 3 à la première faute sur le bus\n"
      "  --realtime        fait tourner l'AVR à 16 MHz en temps réel du début à la fin ; par\n"
      "                    défaut, il ne tourne en temps réel que tant que la ligne est au\n"
      "                    repos, et aussi vite qu'il le peut pendant qu'une trame est reçue\n"
      "                    ou exécutée\n"
      "Chaque trame reçoit la réponse que donne le micrologiciel. Le micrologiciel ne peut pas\n"
      "connaître la puce installée : une trame construite pour un autre type est envoyée telle\n"
      "quelle à la puce, et la puce signale le mauvais nombre de bits comme une faute sur le\n"
      "bus (sur la sortie d'erreur, et dans le compte \"violations\" de chaque ligne du journal).\n"
      "Code de sortie : 0 après SIGTERM/SIGINT, 1 si le micrologiciel, le terminal ou un\n"
      "fichier ne peut être préparé, 2 pour une ligne de commande incorrecte, 3 pour une faute\n"
      "sur le bus avec --strict, 4 quand le micrologiciel s'arrête ou plante.\n",
      "usage: korvane-avr-board [options]\n"
      "Runs the programmer board's firmware on an emulated ATmega328P with a 93x6 EEPROM\n"
      "on its pins; prints \"PTY <path>\" with the board's serial line, then serves until\n"
      "SIGTERM or SIGINT.\n"
      "  --type 9346|9356|9366|9376|9386  the chip fitted (9346)\n"
      "  --init ff|00|random[:SEED]|file:PATH  its contents at start (ff)\n"
      "  --firmware PATH|BAUD  the firmware ELF (%1); BAUD picks\n"
      "                    korvane-board-BAUD.elf in %2\n"
      "                    (9600, 19200, 38400, 57600, 115200, 250000, 500000 and\n"
      "                    1000000 are built); the line\n"
      "                    runs at the firmware's speed, and bytes the PC sends at\n"
      "                    another speed are lost\n"
      "  --chip present|absent[:N]|write-protected\n"
      "                    what the socket holds (present): absent never drives DO nor\n"
      "                    programs (with N, a chip is fitted after the Nth frame);\n"
      "                    write-protected reads but ignores programming, never BUSY\n"
      "  --extension-version 1|2\n"
      "                    the firmware's extension (2); 1 runs the firmware built as\n"
      "                    version 1 (" KORVANE_FIRMWARE_V1_ELF ", or\n"
      "                    korvane-board-v1-BAUD.elf with --firmware BAUD), without the\n"
      "                    chip clock: it announces version 1 and answers 00 01 43 EE\n"
      "  --sk-times        every log line gains \"sk\": SK as the chip saw it since the\n"
      "                    line before, the shortest high and low times and the times\n"
      "                    from one rising edge to the next within an instruction\n"
      "                    (their count, shortest, median, longest), in ns\n"
      "  --org 8|16        the chip's organisation (8): 16 is ORG open, one address bit\n"
      "                    fewer and 16-bit words, kept high byte first in the dump\n"
      "  --protect FIRST-LAST  addresses (bytes, or words with --org 16) whose WRITE and\n"
      "                    ERASE the chip ignores: never BUSY, nothing programmed\n"
      "  --no-sequential   the chip does not read sequentially: clocks past a READ's\n"
      "                    data bits get 1s, and count as bus violations\n"
      "  --flaky ADDR:BIT:PERCENT[:KHZ]\n"
      "                    a flaky contact: each time the chip shifts out its byte at ADDR\n"
      "                    (hex), bit BIT (0..7) goes out inverted on DO with a chance of\n"
      "                    PERCENT (1..100) in a hundred, in READ frames and streamed\n"
      "                    reads alike; the dump keeps the true contents. With KHZ, only\n"
      "                    while the chip's clock is above KHZ kHz, measured on SK: the\n"
      "                    shortest rising edge to rising edge since CS rose, as the\n"
      "                    byte starts to go out. The firmware clocks address bits at\n"
      "                    about 360 kHz and data bits at about 470 kHz: a KHZ below 360\n"
      "                    always applies, 470 or more (1000 too) never. With --org 16,\n"
      "                    ADDR names a byte as in the dump: 2w is word w's high byte,\n"
      "                    2w+1 its low byte. As korvane-sim's; repeatable, one bit each\n"
      "  --flaky-seed N    seed of the flaky bits' draws (decimal, default 1): the same\n"
      "                    seed gives the same reads in the same order, as on korvane-sim\n"
      "  --corrupt-reply N the Nth byte the board sends reaches the PC with its lowest\n"
      "                    bit flipped, as a disturbed line would deliver it\n"
      "  --log PATH        one JSON line per frame received, with the reply and the LED;\n"
      "                    an extension request's line (op PROBE, STREAM-READ,\n"
      "                    STREAM-WRITE, DETECT or CLOCK) sums up its whole reply, as\n"
      "                    korvane-sim's does\n"
      "  --dump PATH       the chip's contents as raw bytes, kept up to date\n"
      "  --strict          exit with status 3 at the first bus violation\n"
      "  --realtime        run the AVR at 16 MHz of wall-clock time throughout; by default\n"
      "                    it runs in real time only while the line is idle, and as fast\n"
      "                    as it can while a frame is being received or carried out\n"
      "Every frame gets the reply that the firmware gives. The firmware cannot know the\n"
      "chip fitted: a frame built for another type is clocked to the chip as it is, and\n"
      "the chip reports the wrong number of bits as a bus violation (stderr, and the\n"
      "\"violations\" count in each log line).\n"
      "Exit status: 0 when stopped by SIGTERM/SIGINT, 1 when the firmware, the terminal\n"
      "or a file cannot be set up, 2 for a bad command line, 3 for a bus violation under\n"
      "--strict, 4 when the firmware stops or crashes.\n",
      {KORVANE_FIRMWARE_ELF, KORVANE_FIRMWARE_DIR});
  std::fputs(text.c_str(), to);
}

// Collects the shared options and the board's own into one Options, then makes the checks that
// depend on several options at once. An empty error string means success throughout; on failure
// the error is reported here and the caller only sees nullopt, which runBoard turns into status 2.
std::optional<Options> parseOptions(int argc, char** argv) {
  constexpr boardshell::CommandLineRules kRules{
      .helpEndsParsing = true, .versionOption = false, .initCheckedWhenParsed = false, .absentForFrames = true};
  Options options;
  // The handlers write straight into options through references, so both must stay in scope until
  // parseCommandLine returns. Each handler answers with an error text, empty when the value was
  // accepted.
  std::vector<boardshell::OwnOption> own{
      {"--firmware", true,
       [&options](std::string_view value) {
         // "115200" becomes korvane-board-115200.elf in the firmware folder; anything isRate
         // refuses stays as the path it is. The text as typed is saved before that rewrite.
         options.firmware = std::string(value);
         options.firmwareChosen = options.firmware;
         if (isRate(options.firmware))
           options.firmware = std::string(KORVANE_FIRMWARE_DIR) + "/korvane-board-" + options.firmware + ".elf";
         return std::string();
       }},
      boardshell::extensionVersionOption(options.extensionVersion),
      {"--sk-times", false, [&options](std::string_view) { options.skTimes = true; return std::string(); }},
      {"--strict", false, [&options](std::string_view) { options.strict = true; return std::string(); }},
      {"--realtime", false, [&options](std::string_view) { options.realTime = true; return std::string(); }},
      boardshell::orgOption(options.org16),
      {"--protect", true,
       [&options](std::string_view value) {
         // Splits at the first dash: 16-31 gives 16 and 31, 7-7 names a single address, and 31-16
         // is refused because the end lies below the start.
         const size_t dash = value.find('-');
         if (dash == std::string_view::npos || !boardshell::parseNumber(value.substr(0, dash), options.protectFirst) ||
             !boardshell::parseNumber(value.substr(dash + 1), options.protectLast) || options.protectFirst < 0 ||
             options.protectLast < options.protectFirst)
           return say("--protect doit être DÉBUT-FIN, deux adresses, DÉBUT <= FIN",
                      "--protect must be FIRST-LAST, two addresses with FIRST <= LAST");
         return std::string();
       }},
      {"--no-sequential", false, [&options](std::string_view) { options.sequential = false; return std::string(); }},
      {"--corrupt-reply", true,
       [&options](std::string_view value) {
         if (!boardshell::parseNumber(value, options.corruptReply) || options.corruptReply < 1)
           return say("--corrupt-reply attend un numéro d'octet à partir de 1",
                      "--corrupt-reply must be a byte number from 1");
         return std::string();
       }},
  };
  for (boardshell::OwnOption& option : boardshell::flakyOptions(options.flaky)) own.push_back(std::move(option));
  std::string error = boardshell::parseCommandLine(argc, argv, kRules, own, options);
  // Waits until parsing is over because it needs the chip type, and --type may come after --flaky.
  // Skipped for --help, so that a bad flaky bit does not keep the help from being shown.
  if (error.empty() && !options.help) error = boardshell::checkFlakyBits(options.flaky, options.type);
  // Runs after parsing so that --firmware and --extension-version may come in either order. It
  // replaces what the --firmware handler chose: nothing given takes the built-in version 1 path,
  // 57600 takes korvane-board-v1-57600.elf, and an explicit path is an error.
  if (error.empty() && options.extensionVersion == 1) {
    // Built at every speed, as the firmware of today.
    if (options.firmwareChosen.empty())
      options.firmware = KORVANE_FIRMWARE_V1_ELF;
    else if (isRate(options.firmwareChosen))
      options.firmware = std::string(KORVANE_FIRMWARE_DIR) + "/korvane-board-v1-" + options.firmwareChosen + ".elf";
    else
      error = say("--extension-version 1 fait tourner le micrologiciel construit en version 1 : --firmware n'en "
                  "donne que la vitesse",
                  "--extension-version 1 runs the firmware built as version 1: --firmware may only give its speed");
  }
  if (!error.empty()) {
    complain(error);
    return std::nullopt;
  }
  return options;
}

void logToStderr(avr_t*, const int level, const char* format, va_list args) {
  // simavr's levels grow with verbosity, so this keeps errors and warnings and drops the chattier
  // messages.
  if (level > LOG_WARNING) return;
  std::fputs("korvane-avr-board: simavr: ", stderr);
  std::vfprintf(stderr, format, args);
}

// Everything on the board around the AVR: the chip on port B, the serial line, and
// the pacing of emulated time against the wall clock.
class Board final : public ChipWiring {
 public:
  // The bridge gets references to events_ and log_, which are declared before it and so already
  // exist. Its two callbacks read violations_ and led_, declared after it and not yet initialised
  // at this point: they may be called only once the Board is complete.
  Board(avr_t* avr, const Options& options)
      : avr_(avr),
        options_(options),
        events_(avr),
        bridge_(avr, events_, log_, [this] { return violations_; }, [this] { return led_; }) {}

  // Opens the log and the terminal, wires the pins, fits the chip, writes the first dump and
  // starts the clock tick, in that order. On false, error says why and run() must not be called:
  // it relies on the chip made here.
  bool start(std::vector<uint8_t> contents, std::string& error) {
    error = log_.open(options_.logPath);
    if (!error.empty() || !bridge_.open(error)) return false;
    // Looked up before the chip is made, because setDo raises this IRQ and the chip is handed
    // *this at its construction.
    doPin_ = avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('B'), kPinDo);
    // These four are the pins the board listens to. DO is missing because the board drives it,
    // through doPin_.
    for (int pin : {kPinCs, kPinSk, kPinDi, kPinLed})
      avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('B'), pin), &Board::onPin, this);
    // The contents move into the chip, which holds the live bytes from here on; each dump is taken
    // from chip_->contents(). The part depends on the type and on ORG together.
    chip_.emplace(chipPart(options_.type, options_.org16), std::move(contents), *this);
    chip_->setFitting(options_.chip);
    if (options_.protectFirst >= 0) chip_->protect(options_.protectFirst, options_.protectLast);
    chip_->setSequentialReads(options_.sequential);
    chip_->flakyContacts().take(options_.flaky);
    // The chip and the bridge know nothing of each other: the chip's events reach the bridge, and
    // the bridge's questions reach the chip, through these lambdas. They capture this, so the
    // Board must stay where it was built.
    chip_->onDisable([this] { bridge_.chipDisabled(); });
    bridge_.latchFrom([this] { return chip_->writeEnabled(); });
    bridge_.serveClock(options_.extensionVersion >= 2);
    if (options_.skTimes) bridge_.membersFrom([this] { return skMember(chip_->takeSkTimes()); });
    bridge_.corruptReply(options_.corruptReply);
    // With absent:3 the callback does nothing at counts 1 to 3 and fits the chip when the count
    // reaches 4. The test is for equality, so the later frames do not fit it again.
    if (options_.absentFrames > 0)
      bridge_.onFrameComplete([this](int frames) {
        if (frames == options_.absentFrames + 1) chip_->setFitting(ChipFitting::Present);
      });
    // Written before the AVR runs and before runBoard announces the terminal, so that whoever
    // reads the PTY line already finds the dump in place.
    error = boardshell::writeDump(options_.dumpPath, chip_->contents());
    if (!error.empty()) return false;
    // Replaces simavr's own sleep callback, which waits in real time and would add its delay to
    // the pacing in tick(). avr_init installs that default, so this has to come after it.
    avr_->sleep = &Board::onAvrSleep;
    // At 16 MHz, 250 µs are 4000 cycles. The conversion uses avr_->frequency, which must therefore
    // be set before start() is called.
    avr_cycle_timer_register_usec(avr_, kTickUs, &Board::onTick, this);
    // The AVR has not run yet, so emulated time zero is matched with the present moment.
    anchor_ = std::chrono::steady_clock::now();
    return true;
  }

  const std::string& ptyPath() const { return bridge_.slaveName(); }

  // Drives the AVR until a signal arrives or exitCode_ leaves 0. Everything else happens inside
  // avr_run, through the pin callbacks, the queued events and the tick, so a violation found there
  // is noticed as soon as avr_run returns. Gives 0 after a signal, 3 for a violation under
  // --strict and 4 when the firmware ends.
  int run() {
    while (!stopRequested && exitCode_ == 0) {
      const int state = avr_run(avr_);
      // simavr reports cpu_Done when the firmware goes to sleep with interrupts off, since nothing
      // could wake it again.
      if (state == cpu_Done || state == cpu_Crashed) {
        const std::string how = state == cpu_Crashed ? say("planté", "crashed") : say("terminé", "done");
        // simavr's pc counts bytes, not instruction words, so it can be looked up as it is in an
        // avr-objdump listing.
        complain(say("le micrologiciel s'est arrêté (%1) à pc 0x%2", "the firmware stopped (%1) at pc 0x%2",
                     {how, protocol::hexDigits(avr_->pc, 4)}));
        exitCode_ = 4;
      }
    }
    // Reached however the loop ended, a crash included: the bridge finishes first, then a last
    // dump records the chip as it was left.
    bridge_.finish();
    contentsChanged();
    return exitCode_;
  }

  // ChipWiring
  uint64_t nowNs() const override { return avr_cycles_to_nsec(avr_, avr_->cycle); }
  // Raising the IRQ sets the level of the port's input pin, which is how the firmware reads DO.
  void setDo(bool level) override { avr_raise_irq(doPin_, level ? 1 : 0); }
  void at(uint64_t atNs, std::function<void()> action) override {
    // The same rounding as simavr's cycles-to-nanoseconds, the other way round.
    const uint64_t cycle = (atNs * (avr_->frequency / 1000) + 999'999) / 1'000'000;
    events_.at(cycle, std::move(action));
  }
  void contentsChanged() override {
    // A dump that cannot be written is reported and the board goes on running; only the first one,
    // in start(), is fatal.
    if (const std::string error = boardshell::writeDump(options_.dumpPath, chip_->contents()); !error.empty())
      complain(error);
  }
  void violation(const std::string& what) override {
    // Counted before the message is built, so the first violation is number 1. The bridge reads
    // the same counter through its callback.
    ++violations_;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", static_cast<double>(nowNs()) / 1e6);
    // The French text takes %2, with a comma, and the English one %3, with a point: 12345678 ns
    // show as 12,346 ms or 12.346 ms. Both are passed every time, so each text leaves one of them
    // unused.
    std::string decimalComma = ms;
    std::replace(decimalComma.begin(), decimalComma.end(), '.', ',');
    complain(say("faute sur le bus n° %1 à %2 ms : %4", "bus violation #%1 at %3 ms: %4",
                 {std::to_string(violations_), decimalComma, ms, what}));
    // Sets the status rather than exiting, because this is called from within the emulation: run()
    // then leaves its loop and still finishes the bridge and the dump.
    if (options_.strict) exitCode_ = 3;
  }

 private:
  // simavr takes a plain C function, so the Board travels in param. The same callback serves the
  // four pins registered in start().
  static void onPin(avr_irq_t* irq, uint32_t value, void* param) {
    auto* self = static_cast<Board*>(param);
    // The callback is registered before chip_ is filled, and until then there is nothing to pass
    // an edge to.
    if (!self->chip_) return;
    const bool level = value != 0;
    switch (irq->irq) {
      case kPinCs: self->chip_->csChanged(level); break;
      case kPinSk: self->chip_->skChanged(level); break;
      case kPinDi: self->chip_->diChanged(level); break;
      case kPinLed: self->led_ = level; break;
      default: break;
    }
  }

  // The tick wakes the AVR's sleep, so the time simavr skips while the firmware
  // sleeps is never more than one tick: the host does the waiting in onTick.
  static void onAvrSleep(avr_t*, avr_cycle_count_t) {}

  static avr_cycle_count_t onTick(avr_t* avr, avr_cycle_count_t when, void* param) {
    static_cast<Board*>(param)->tick();
    // Counts from the time the tick was due rather than from the current cycle, so a tick that
    // runs a little late does not push back the following ones. Returning 0 would remove the
    // timer.
    return when + avr_usec_to_cycles(avr, kTickUs);
  }

  // Takes in what the PC sent, then decides how long to hold the AVR back. The emulation stands
  // still while this runs, so emulated time is read once and stays valid through the wait. While
  // bytes are on their way there is no wait, unless --realtime asks for one; otherwise the host
  // sleeps until the wall clock has caught up.
  void tick() {
    bridge_.matchLineTiming();
    // Comes before the test of active(), so that bytes which have just arrived can already end the
    // real-time pace in this tick.
    bridge_.takeInput();
    using namespace std::chrono;
    const auto emulated = nanoseconds(nowNs());
    auto now = steady_clock::now();
    if (!options_.realTime && bridge_.active()) {
      // Something is on its way: run flat out, and carry on in real time from here.
      anchor_ = now - emulated;
      return;
    }
    // anchor_ is the wall-clock moment of emulated time zero. With the anchor at 7 s and 5.00025 s
    // emulated, the AVR may go on at 12.00025 s. Setting the anchor to now - emulated makes the
    // target equal to now, which is how the other branches drop a difference.
    const auto target = anchor_ + emulated;
    // A lag of up to 100 ms is made up by not waiting in the following ticks: 40 ms behind, the
    // loop below is simply not entered. A greater lag is forgotten, under --realtime as well.
    if (now > target + milliseconds(100)) {
      // The host fell behind (a loaded machine); do not race to catch up.
      anchor_ = now - emulated;
      return;
    }
    // A signal interrupts the wait, and one that lands just before ppoll costs no more than the
    // rest of this tick, since stopRequested is read again on each pass.
    while (now < target && !stopRequested) {
      const auto left = duration_cast<nanoseconds>(target - now);
      // The waits are usually below one 250 µs tick, too short for poll, which counts whole
      // milliseconds; ppoll takes this split into seconds and nanoseconds.
      timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                       static_cast<long>(left.count() % 1'000'000'000)};
      pollfd line{bridge_.masterFd(), POLLIN, 0};
      // Waiting on the line rather than just sleeping lets a byte from the PC end the wait. When
      // the other side is closed, ppoll returns at once with a hang-up, and the last branch has to
      // sleep by itself or the loop would spin.
      const int ready = ppoll(&line, 1, &timeout, nullptr);
      if (ready > 0 && (line.revents & POLLIN)) {
        bridge_.takeInput();
        // By default the rest of the wait is dropped and the AVR goes on at once with the new
        // bytes. The anchor needs a fresh clock reading, since now dates from before the wait.
        // Under --realtime the bytes are taken and the wait goes on to the target.
        if (!options_.realTime) {
          anchor_ = steady_clock::now() - emulated;
          return;
        }
      } else if (ready > 0) {
        // No one has the terminal open: nothing can arrive, just let the time pass.
        nanosleep(&timeout, nullptr);
      }
      now = steady_clock::now();
    }
  }

  avr_t* avr_;
  // A reference to the Options in runBoard, which must outlive the Board.
  const Options& options_;
  // The order of these members matters: log_ and events_ are built before bridge_, which is given
  // both, and are destroyed after it.
  boardshell::FrameLog log_;
  EventQueue events_;
  SerialBridge bridge_;
  // Empty until start() has the contents and the wiring ready; onPin checks for that, while run()
  // and contentsChanged() count on its being filled.
  std::optional<MicrowireChip> chip_;
  avr_irq_t* doPin_ = nullptr;
  int violations_ = 0;
  bool led_ = false;
  // Doubles as the signal to stop: run() goes on only while it is 0.
  int exitCode_ = 0;
  std::chrono::steady_clock::time_point anchor_;
};

// Prepares everything that can fail before it prints the PTY line, so that line tells the reader
// that the board is ready. Bad options give 2, a failed preparation 1, and after that the status
// is the one run() returns.
int runBoard(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) return 2;
  if (options->help) {
    usage(stdout);
    return 0;
  }

  // simavr prints to stdout; the PTY line must be the first thing there.
  std::fflush(stdout);
  // out keeps the real stdout and has to be duplicated before descriptor 1 is pointed at stderr.
  // From then on whatever simavr prints goes to stderr, and the PTY line is written to out
  // directly. The help was printed earlier, so it still goes to stdout.
  const int out = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  // Set before the ELF is read and the AVR is made, so that messages from those steps go through
  // it too.
  avr_global_logger_set(&logToStderr);

  std::vector<uint8_t> contents;
  std::optional<uint32_t> drawnSeed;
  // A choice refused here ends with status 1, not with the 2 of a bad command line.
  std::string error = boardshell::initialContents(options->init, options->type, contents, drawnSeed);
  if (!error.empty()) {
    complain(error);
    return 1;
  }
  // Telling the seed lets a run with random contents be repeated with random:SEED.
  if (drawnSeed) complain(boardshell::drawnSeedNote(*drawnSeed));

  // Tested ahead of the loader so that a missing or unreadable file gets a message of its own,
  // distinct from a file that is not a usable ELF.
  if (options->firmware.empty() || access(options->firmware.c_str(), R_OK) != 0) {
    complain(say("aucun micrologiciel ELF à « %1 » (--firmware)", "no firmware ELF at '%1' (--firmware)",
                 {options->firmware}));
    return 1;
  }
  static elf_firmware_t firmware;
  std::memset(&firmware, 0, sizeof firmware);
  if (elf_read_firmware(options->firmware.c_str(), &firmware) != 0) {
    complain(say("impossible de charger %1", "cannot load %1", {options->firmware}));
    return 1;
  }
  // Kept in a static: the AVR lives until the process ends.
  static avr_t* avr = nullptr;
  avr = avr_make_mcu_by_name("atmega328p");
  if (!avr || avr_init(avr) != 0) {
    complain(say("simavr ne connaît pas l'ATmega328P", "simavr has no ATmega328P"));
    return 1;
  }
  avr->log = LOG_WARNING;
  avr_load_firmware(avr, &firmware);
  // Set after avr_load_firmware, which takes over a frequency named in the ELF, and before the
  // Board, whose tick and nanosecond conversions are computed from it.
  avr->frequency = 16'000'000;

  Board board(avr, *options);
  if (!board.start(std::move(contents), error)) {
    complain(error);
    return 1;
  }

  // The handlers are in place before the PTY line goes out, so a reader that sends SIGTERM as soon
  // as it sees the line still gets the orderly end of run().
  struct sigaction action{};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Without this, writing to a pipe whose reader has gone would kill the process; now the write
  // below fails and gives status 1.
  signal(SIGPIPE, SIG_IGN);

  const std::string line = "PTY " + board.ptyPath() + "\n";
  // Uses write() on the saved descriptor, so no stdio buffer can hold the line back. A partial
  // write counts as a failure, since the reader would get a cut path.
  if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;

  return board.run();
}

}  // namespace
}  // namespace korvane::avrboard

int main(int argc, char** argv) { return korvane::avrboard::runBoard(argc, argv); }
