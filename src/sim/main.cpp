// korvane-sim: a simulated Microwire EEPROM programmer board on a pseudo-terminal.
#include <cstdio>
#include <vector>

#include "sim/board.h"
#include "sim/options.h"
#include "sim/pty_server.h"
#include "version.h"

using namespace korvane::sim;

int main(int argc, char** argv) {
  Options options;
  if (const std::string error = parseOptions(argc, argv, options); !error.empty()) {
    std::fprintf(stderr, "korvane-sim: %s\n", error.c_str());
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
  uint32_t seed = 0;
  if (const std::string error = initialContents(options, contents, seed); !error.empty()) {
    std::fprintf(stderr, "korvane-sim: %s\n", error.c_str());
    return 2;
  }
  if (options.init == Options::Init::Random && !options.seed)
    std::fprintf(stderr, "korvane-sim: random contents from seed %u (--init random:%u)\n", seed, seed);

  ChipModel chip(options.type, std::move(contents));
  for (uint32_t address : options.stuck) chip.addStuckCell(address);
  chip.setFitting(options.chip);
  chip.setRefuseIgnoredWrites(options.refuseIgnoredWrites);
  Board board(std::move(chip), std::move(options.faults));
  return runPtyServer(options, board);
}
