/*
 * Draws one status line on standard error from the boards' frame counters and erases it again. A
 * drawn flag ties the two together, so erasing does nothing unless a line is showing.
 */
#include "cli/progress_line.h"

#include <QCoreApplication>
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
    if (!job->done() && (!slowest || job->framesDone() < slowest->framesDone())) slowest = job.get();
  }
  // Once no board is left running nothing is redrawn; the other two tests keep the divisions below
  // away from zero.
  if (!slowest || total == 0 || elapsed <= 0) return;
  const double rate = 1000.0 * double(done) / double(elapsed);  // one byte per frame
  // Integer division rounds down, so 999 of 1000 frames shows 99.
  const long percent = 100 * done / total;
  // The phase in a column of its own, then the figures in columns of fixed width.
  QString line = QStringLiteral("%1 %2 %").arg(slowest->phase(), -13).arg(percent, 3);
  if (rate > 0)
    line += QCoreApplication::translate("korvane-cli", "  %1 o/s  reste %2 s ")
                .arg(rate, 6, 'f', 0)
                .arg(double(total - done) / rate, 4, 'f', 0);
  std::fprintf(stderr, "\r%s", line.toUtf8().constData());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!drawn_) return;
  // The second carriage return leaves the cursor at the line's start for whatever is printed next.
  std::fprintf(stderr, "\r%60s\r", "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace korvane::cli
