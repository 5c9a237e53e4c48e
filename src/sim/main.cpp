// korvane-sim: a simulated Microwire EEPROM programmer board on a pseudo-terminal.
#include <cstdio>
#include <optional>
#include <vector>

#include "board_link.h"
#include "boardshell/chip_contents.h"
#include "boardshell/language.h"
#include "sim/board.h"
#include "sim/options.h"
#include "sim/pty_server.h"
#include "version.h"

using namespace korvane::sim;
namespace boardshell = korvane::boardshell;

int main(int argc, char** argv) {
  Options options;
  // An error is looked at before --help and --version, so a bad command line gives status 2 even
  // beside one of them.
  if (const std::string error = parseOptions(argc, argv, options); !error.empty()) {
    boardshell::tell("korvane-sim", error);
    return 2;
  }
  if (options.help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs("Korvane " KORVANE_VERSION "\n", stdout);
    return 0;
  }

  std::vector<uint8_t> contents;
  std::optional<uint32_t> drawnSeed;
  // The contents must match the chosen type's size, or the ChipModel constructor below throws.
  if (const std::string error = boardshell::initialContents(options.init, options.type, contents, drawnSeed);
      !error.empty()) {
    boardshell::tell("korvane-sim", error);
    return 2;
  }
  // Told to the user so that a run with drawn random contents can be repeated by passing the seed
  // to --init.
  if (drawnSeed) boardshell::tell("korvane-sim", boardshell::drawnSeedNote(*drawnSeed));

  // The chip is set up completely before it is moved into the board; after the move, this local
  // variable no longer holds it.
  ChipModel chip(options.type, std::move(contents));
  for (uint32_t address : options.stuck) chip.addStuckCell(address);
  chip.flakyContacts().take(options.flaky);
  chip.setFitting(options.chip);
  chip.setRefuseIgnoredWrites(options.refuseIgnoredWrites);
  chip.setOrg16(options.org16);
  // The faults move out of options here, so the options passed to runPtyServer no longer carry
  // them.
  Board board(std::move(chip), std::move(options.faults));
  // The probe's answer gives the line's speed: the one paced, or the firmware's own.
  board.setExtensionVersion(options.extensionVersion);
  // Pacing 0 means an unpaced line, not a speed of 0, so the probe then reports the firmware's
  // rate.
  board.setLineBaud(options.baud > 0 ? static_cast<uint32_t>(options.baud) : uint32_t{BOARD_BAUD});
  return runPtyServer(options, board);
}
