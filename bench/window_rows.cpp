// Rows 1 and 2: the window's whole-memory read and programming from a file against the
// raw client, on a board with no added delay.
#include <QTemporaryDir>

#include "measures.h"

namespace korvane::bench {

namespace {

// One read through the window, used for the untimed pass and the timed runs alike. It returns the
// time only if the read ended, no box appeared and the bytes equal the reference; otherwise the
// failure is reported through bench.
std::optional<double> programRead(Bench& bench, Program& program, Board& board, int type,
                                  const std::vector<uint8_t>& reference, int timeoutMs) {
  if (!program.connect(board.ptyPath(), type)) return bench.failed("the window could not open the board's port");
  // Boxes left from earlier steps would otherwise count against this read.
  program.dialogs.shown.clear();
  const std::optional<double> t = program.timedRead(timeoutMs);
  // Closed before the result is judged, so the failure returns below leave the port closed too.
  program.closePort();
  if (!t) return bench.failed("the whole-memory read did not end");
  if (!program.dialogs.shown.isEmpty()) {
    note("boxes shown: %s", qPrintable(boxesShown(program.dialogs)));
    return bench.failed("the whole-memory read showed a box");
  }
  if (!program.shows(reference)) return bench.failed("the window read other bytes than the raw client");
  return t;
}

}  // namespace

bool wholeMemoryRead(Bench& bench, Program& program, Board& board) {
  std::vector<uint8_t> reference;
  if (!bench.rawRead(board, kType9386, reference)) return false;  // also warms the board up
  // This untimed pass discards its time, but a failure here already ends the measure.
  if (bench.runProgram() && !programRead(bench, program, board, kType9386, reference, 60000)) return false;
  Samples prog, raw;
  for (int i = 0; i < bench.options().runs; ++i) {
    for (int step = 0; step < 2; ++step) {
      // Alternating which goes first shares any drift of the machine between the legs.
      if ((i + step) % 2 == 1) {
        // Run 0 takes the program first and raw second, run 1 the reverse. A leg switched off is
        // skipped without disturbing the order.
        if (!bench.runRaw()) continue;
        std::vector<uint8_t> bytes;
        const std::optional<double> t = bench.rawRead(board, kType9386, bytes);
        if (!t || bytes != reference) return bench.fail("raw client read other bytes");
        raw.add(*t);
        note("read 9386   raw     run %d: %8.2f ms", i + 1, *t);
        continue;
      }
      if (!bench.runProgram()) continue;
      const std::optional<double> t = programRead(bench, program, board, kType9386, reference, 60000);
      if (!t) return false;
      prog.add(*t);
      note("read 9386   program run %d: %8.2f ms", i + 1, *t);
    }
  }
  bench.addComparison(QStringLiteral("1. Whole-memory read, 9386, 2048 READ, no added delay"), prog, raw, 2048);
  return true;
}

bool programming(Bench& bench, Program& program, Board& board) {
  QTemporaryDir dir;
  Samples prog, raw;
  PeakMemory memory;
  for (int i = -1; i < bench.options().runs; ++i) {  // run -1 warms up and is not counted
    // Seeded by run: 1000 for run -1, 1001 for run 0. Both legs of a run write the same image, and
    // the next run gets a new one.
    const std::vector<uint8_t> image = randomImage(2048, 1000 + static_cast<quint32>(i + 1));
    for (int leg = 0; leg < 2; ++leg) {
      // In C++ -1 % 2 is -1, not 0, so run -1 counts as odd and starts with the raw leg; run 0
      // starts with the program.
      if ((leg == 0) == (i % 2 == 0)) {
        if (!bench.runProgram()) continue;
        if (!program.connect(board.ptyPath(), kType9386) || !program.readyToProgram(60000))
          return bench.fail("the window could not read and enable writing before programming");
        // Memory is taken over the first counted run only, leaving out connecting and the read
        // before it.
        if (i == 0) memory.begin();
        const std::optional<double> t = programFile(bench, program, dir, image, i + 1, 60000);
        if (i == 0) memory.end();
        if (!t) return false;
        // Dropped only after the check above, so a failed warm-up still ends the measure.
        if (i < 0) continue;
        prog.add(*t);
        note("program 9386 program run %d: %8.2f ms", i + 1, *t);
      } else {
        if (!bench.runRaw()) continue;
        const std::optional<double> t = bench.rawProgramming(board, kType9386, image);
        if (!t) return false;
        if (i < 0) continue;
        raw.add(*t);
        note("program 9386 raw     run %d: %8.2f ms", i + 1, *t);
      }
    }
  }
  bench.addComparison(QStringLiteral("2. Programming a 9386 from a file: 2048 WRITE + 2048 READ, verdict"), prog, raw,
                      4096);
  // Without program legs memory was never begun, so there is no row to set.
  if (bench.runProgram()) bench.setMemoryRow(memory.row());
  return true;
}

}  // namespace korvane::bench
