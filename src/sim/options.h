// Command line of korvane-sim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_link.h"
#include "boardshell/command_line.h"
#include "sim/fault_plan.h"
#include "boardshell/flaky_bits.h"

namespace korvane::sim {

// The options every board takes (type, init, log, dump, chip, help, version) and the
// simulator's own.
struct Options : boardshell::BoardOptions {
  int64_t delayMs = 0;
  int64_t baud = 0;              // 0: no pacing
  int64_t writeTimeMs = 0;
  int64_t gapMs = BOARD_FRAME_GAP_MS;  // drains as the firmware does
  std::vector<uint32_t> stuck;
  boardshell::FlakyOptions flaky;
  FaultPlan faults;
  bool refuseIgnoredWrites = false;
  bool threeByteOnly = false;    // no extension: the probe is answered EE, as by older boards
  bool org16 = false;            // the part is organised as sixteen-bit words (ORG open)
  int extensionVersion = BOARD_EXT_VERSION;  // 1: the extension without the chip clock
};

// Parses argv[1..]. Returns an error text, empty on success.
std::string parseOptions(int argc, char** argv, Options& options);

std::string helpText();

}  // namespace korvane::sim
