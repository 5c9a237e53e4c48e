// Command line of korvane-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/chip_model.h"
#include "sim/fault_plan.h"

namespace korvane::sim {

struct Options {
  enum class Init { Erased, Zero, Random, File };

  bool help = false;
  bool version = false;
  int type = 0;  // type index 0..4 (9346 .. 9386)
  Init init = Init::Erased;
  std::optional<uint32_t> seed;  // Init::Random; drawn at start when not given
  std::string initFile;          // Init::File
  int64_t delayMs = 0;
  int64_t baud = 0;              // 0: no pacing
  int64_t writeTimeMs = 0;
  int64_t gapMs = 100;
  std::string logPath;
  std::string dumpPath;
  std::vector<uint32_t> stuck;
  FaultPlan faults;
  ChipFitting chip = ChipFitting::Present;
  bool refuseIgnoredWrites = false;
};

// Parses argv[1..]. Returns an error text, empty on success.
std::string parseOptions(int argc, char** argv, Options& options);

std::string helpText();

// The chip's contents at power-up. Fills seedUsed for random contents. Returns an error
// text, empty on success.
std::string initialContents(const Options& options, std::vector<uint8_t>& contents, uint32_t& seedUsed);

}  // namespace korvane::sim
