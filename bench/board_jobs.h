// korvane-cli's board jobs run in the bench's own event loop. Defined in cli_rows.cpp,
// the one source of the bench that knows the board job itself.
#pragma once

#include <QStringList>
#include <optional>
#include <vector>

#include "bench.h"
#include "cli/cli_request.h"
#include "sequencing/job.h"

namespace korvane::bench {

// Runs a board job of this request for each port until all have ended; the time from
// the first start to the last end. Every job must succeed (a failure is noted on the
// bench). image: the file's bytes for write and verify. bytes: the first job's chip
// bytes after a read. fromOpened: the time from the last port's opening (the job
// opens its port and sends its first frame when started) to the last end. outcome: the
// first job's, as the core told it.
std::optional<double> runBoardJobs(Bench& bench, const cli::Request& base, const QStringList& ports,
                                   const std::vector<uint8_t>& image, std::vector<uint8_t>* bytes,
                                   double* fromOpened = nullptr, sequencing::JobOutcome* outcome = nullptr);

}  // namespace korvane::bench
