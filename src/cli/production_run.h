// korvane-cli production: a batch of chips programmed board by board, each with its own
// numbers taken from the lot's journal before it is written. The job file, the numbers,
// the image and the journal are the production core's (src/production); this only loops.
// Each board, on its own (one frame in flight per board, as in gang mode): wait for a
// chip (the board's detection; the terminal's Enter on a board without it), take the
// numbers, build the image, the engine's write with its whole read-back, record the
// result in the same row, wait for the chip to be taken out.
#pragma once

#include "cli/cli_request.h"

namespace korvane::cli {

// Runs the production command (or prints its journal) to its end; the exit status.
// stopFd: readable once a stop was asked for (SIGINT, SIGTERM).
int runProduction(const Request& request, int stopFd);

}  // namespace korvane::cli
