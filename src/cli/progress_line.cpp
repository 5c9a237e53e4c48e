/*
 * Adds up the frames of all jobs and redraws one line over itself, remembering whether anything
 * was drawn so that clearing leaves untouched output alone.
 */
#include "cli/progress_line.h"

#include <cstdio>

#include "cli/board_job.h"

namespace korvane::cli {

void ProgressLine::show(const std::vector<std::unique_ptr<BoardJob>>& jobs) {
  if (!enabled_) return;
  long done = 0, total = 0;
  qint64 elapsed = 0;
  const BoardJob* slowest = nullptr;
  for (const auto& job : jobs) {
    done += job->framesDone();
    total += job->framesTotal();
    elapsed = std::max(elapsed, job->elapsedMs());
    // Finished jobs are passed over, so the phase shown belongs to a board still working.
    if (!job->done() && (!slowest || job->framesDone() < slowest->framesDone())) slowest = job.get();
  }
  if (!slowest || total == 0 || elapsed <= 0) return;
  const double rate = 1000.0 * double(done) / double(elapsed);  // one byte per frame
  const long percent = 100 * done / total;
  const QByteArray phase = slowest->phase().toUtf8();
  // With no frame done the time left would be a division by zero.
  if (rate > 0)
    std::fprintf(stderr, "\r%-13s %3ld %%  %6.0f o/s  reste %4.0f s ", phase.constData(), percent, rate,
                 double(total - done) / rate);
  else
    std::fprintf(stderr, "\r%-13s %3ld %%", phase.constData(), percent);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!drawn_) return;
  // Sixty blanks cover the 46 columns of the full format.
  std::fprintf(stderr, "\r%60s\r", "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace korvane::cli
