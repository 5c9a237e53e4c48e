// Rows 5a to 5d, the cost of one grid redraw and of one step of the progress bar in the
// shown window; row 6, the memory of the process hosting it (measured around a
// programming run of row 2).
#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <fstream>
#include <string>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "measures.h"

namespace korvane::bench {

namespace {

// Figures in kB as the kernel gives them; -1 stays where the status file has no such line or
// cannot be opened.
struct Memory {
  long rssKb = -1;
  long peakKb = -1;
};

Memory memoryNow() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 tests for a prefix. substr(6) drops "VmRSS:", and stol skips the
    // blanks and stops before the unit, so "VmRSS:   20480 kB" gives 20480.
    if (line.rfind("VmRSS:", 0) == 0) m.rssKb = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.peakKb = std::stol(line.substr(6));
  }
  return m;
}

// Starts a new peak-RSS period (VmHWM back to the current RSS).
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Forces the write out now, so that a refusal by the kernel shows in the stream's state tested
  // next.
  clear.flush();
  return bool(clear);
}

}  // namespace

// Call just before the run to be measured. The RSS is read before the reset, as the base of the
// growth that row() reports, and peakReset_ tells row() whether the later peak belongs to this
// period.
void PeakMemory::begin() {
  rssBeforeKb_ = memoryNow().rssKb;
  peakReset_ = resetPeak();
}

// Stores the peak at once, so that later runs cannot raise the figure reported.
void PeakMemory::end() { peakKb_ = memoryNow().peakKb; }

// Reads the memory again when called, so it must be called after the last run for its "after all
// runs" to hold. With 59392 kB before and a peak of 61440 kB it prints 58.0 and 60.0 MiB and a
// growth of 2048 KiB.
Row PeakMemory::row() const {
  const Memory end = memoryNow();
  const QString peak =
      peakReset_ ? QStringLiteral("VmHWM %1 MiB during the first counted programming run (peak reset just before); "
                                  "VmRSS before %2 MiB: growth %3 KiB; VmRSS after all runs %4 MiB")
                       .arg(peakKb_ / 1024.0, 0, 'f', 1)
                       .arg(rssBeforeKb_ / 1024.0, 0, 'f', 1)
                       .arg(peakKb_ - rssBeforeKb_)
                       .arg(end.rssKb / 1024.0, 0, 'f', 1)
                 : QStringLiteral("VmHWM %1 MiB (peak of the whole bench process; clear_refs refused)")
                       .arg(end.peakKb / 1024.0, 0, 'f', 1);
  return Row{QStringLiteral("6. Peak memory of the process hosting TForm1, 9386 programming run"), peak, QString(),
             QString(), QStringLiteral("(no target)"), QString()};
}

// Needs the window shown, because the third timing waits for a real paint event. It leaves the
// port closed, the 9386 selected and the random picture in the session.
bool gridCost(Bench& bench, Program& program) {
  program.closePort();
  program.selectType(kType9386);
  const std::vector<uint8_t> bytes = randomImage(2048, 99);
  for (int a = 0; a < 2048; ++a) program.form->session().EepromImage[a] = bytes[a];
  app::MemoryGridView* view = program.form->StringGrid1;
  app::MemoryGridModel* model = view->gridModel();
  QWidget* viewport = view->viewport();

  // Only counts: returning false lets each paint go on to the viewport.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  viewport->installEventFilter(&counter);

  const int n = 200;
  Samples alone, repaint, loop;
  for (int i = 0; i < n + 10; ++i) {
    // Drains what is pending, so that no earlier repaint falls into the timings.
    QCoreApplication::processEvents();
    auto start = Clock::now();
    model->RefreshGrid();
    const double a = msSince(start);
    QCoreApplication::processEvents();  // its repaint, untimed

    start = Clock::now();
    model->RefreshGrid();
    // repaint() paints before it returns, so this timing holds the whole redraw without the event
    // loop.
    viewport->repaint();
    const double r = msSince(start);
    QCoreApplication::processEvents();

    // Read before the refresh, so the loop below ends at the first paint that follows it.
    const int paintsBefore = counter.paints;
    start = Clock::now();
    model->RefreshGrid();
    while (counter.paints == paintsBefore) QCoreApplication::processEvents();
    const double l = msSince(start);
    // The first 10 rounds run all three timings and are dropped, which leaves n samples of each.
    if (i < 10) continue;  // warm-up
    alone.add(a * 1000);
    repaint.add(r * 1000);
    loop.add(l * 1000);
  }
  viewport->removeEventFilter(&counter);
  // The timings count only if the refreshed grid really shows the picture; otherwise no row is
  // added.
  if (!program.shows(bytes)) return bench.fail("the grid does not show the picture after RefreshGrid");

  // The progress bar during a sequence: 100 changes of value per run, set by the
  // window's handler, which leaves the painting to the event loop. The sequence's start
  // (the display shown) is not timed, nor its end.
  program.form->reportProgress({.stage = sequencing::Stage::Reading, .done = 0, .total = 100});
  QProgressBar* bar = program.form->ProgressBar1;
  QCoreApplication::processEvents();
  Samples barStep;
  for (int round = 0; round < 5; ++round) {
    // Back to 0 with the repaint drained, so that each round makes the same 100 changes, starting
    // with 0 to 1.
    bar->setValue(0);
    QCoreApplication::processEvents();
    const auto start = Clock::now();
    for (int v = 1; v <= 100; ++v)
      program.form->reportProgress({.stage = sequencing::Stage::Reading, .done = v, .total = 100});
    // No events are processed between the steps, so painting stays out. A round of 0.5 ms is 5 µs
    // per step.
    barStep.add(msSince(start) * 1000 / 100);
  }
  // Ends the sequence begun above, so the window does not stay in its progress display.
  program.form->reportProgress({.ended = true});

  const QString size = QStringLiteral("%1×%2 px viewport").arg(viewport->width()).arg(viewport->height());
  auto row = [&](const QString& what, const Samples& s, const QString& note) {
    bench.addRow({what,
                  QStringLiteral("%1 [%2–%3]").arg(us(s.median()), QString::number(s.min(), 'f', 1),
                                                    QString::number(s.max(), 'f', 1)),
                  note, QString(), QStringLiteral("(no target)"), QString()});
  };
  row(QStringLiteral("5a. RefreshGrid alone (all 2048 cells, one dataChanged), median of %1").arg(n), alone, size);
  row(QStringLiteral("5b. RefreshGrid + viewport()->repaint(), median of %1").arg(n), repaint, size);
  row(QStringLiteral("5c. RefreshGrid + event loop until the viewport's paint, median of %1").arg(n), loop, size);
  row(QStringLiteral("5d. One step of the progress bar in the handler (TForm1::setProgressPosition, "
                     "painting left to the event loop), mean of 100, median of 5"),
      barStep, QStringLiteral("100 steps per sequence"));
  return true;
}

}  // namespace korvane::bench
