// Serves the simulated board on a pseudo-terminal until it is told to stop.
#pragma once

#include "sim/board.h"
#include "sim/options.h"

namespace korvane::sim {

// Opens the pseudo-terminal, announces it on standard output and serves frames until
// SIGTERM/SIGINT or a hang-up fault. Returns the exit status.
int runPtyServer(const Options& options, Board& board);

}  // namespace korvane::sim
