// Rows 3, 4, 9 and 9': the board paced as a 9600-baud line would be, against the
// line's own limit: the window's read and programming beside the raw client's, and a
// few bytes changed by the window and by korvane-cli.
#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "app/memory_grid.h"
#include "board_jobs.h"
#include "measures.h"
#include "protocol/eeprom_types.h"

namespace korvane::bench {

// Each run of the window reads (timed), enables writing (untimed) and programs another
// image (timed) on one opening of the port; the raw client does the same, and shows the
// board's own pace.
bool paced(Bench& bench, Program& program, int runs) {
  const int type = kType9386;
  const int size = protocol::chipSize(type);
  Board board;
  if (!startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--baud"),
                          QStringLiteral("9600"), QStringLiteral("--init"), QStringLiteral("random:11")}))
    return bench.fail("korvane-sim did not start");
  std::vector<uint8_t> chip;  // what the board holds: each run reads it, then programs another image
  if (!bench.rawRead(board, type, chip)) return false;
  QTemporaryDir dir;
  Samples progRead, rawReadTimes, progWrite, rawWrite;
  for (int i = 0; i < runs; ++i) {
    const std::vector<uint8_t> image = randomImage(size, 2000 + static_cast<quint32>(i));
    for (int step = 0; step < 2; ++step) {
      if ((i + step) % 2 == 1) {
        if (!bench.runRaw()) continue;
        std::vector<uint8_t> bytes;
        const std::optional<double> r = bench.rawRead(board, type, bytes);
        if (!r || bytes != chip) return bench.fail("raw client read other bytes");
        rawReadTimes.add(*r);
        const std::optional<double> w = bench.rawProgramming(board, type, image);
        if (!w) return false;
        rawWrite.add(*w);
        chip = image;
        note("9600 9386    raw     run %d: read %9.2f ms, programming %9.2f ms", i + 1, *r, *w);
        continue;
      }
      if (!bench.runProgram()) continue;
      if (!program.connect(board.ptyPath(), type)) return bench.fail("the window could not open the board's port");
      program.dialogs.shown.clear();
      const std::optional<double> r = program.timedRead(120000);
      if (!r || !program.dialogs.shown.isEmpty() || !program.shows(chip))
        return bench.fail("the window's paced read did not end with the board's bytes");
      if (!program.enableWriting()) return bench.fail("the window did not enable writing");
      const std::optional<double> w = programFile(bench, program, dir, image, i + 100, 120000);
      if (!w) return false;
      progRead.add(*r);
      progWrite.add(*w);
      chip = image;
      note("9600 9386    program run %d: read %9.2f ms, programming %9.2f ms", i + 1, *r, *w);
    }
  }
  bench.addPaced(QStringLiteral("3. Whole-memory read at 9600 baud, 9386 (2048 READ)"), progRead, rawReadTimes, size);
  bench.addPaced(QStringLiteral("4. Programming at 9600 baud, 9386 (2048 WRITE + 2048 READ, verdict)"), progWrite,
                 rawWrite, 2 * size);
  return true;
}

// 16 addresses differ from the new image. The window's "Programmer les modifications"
// (EWEN, 16 WRITE, EWDS, then 2048 READ and the verdict) after a read; korvane-cli's
// write --changed-only (2048 READ, EWEN, 16 WRITE, EWDS, 2048 READ). Each against its
// line limit: the exchanges at 9600 baud plus 16 write cycles.
bool changes(Bench& bench, Program& program) {
  const int type = kType9386;
  const int size = protocol::chipSize(type);
  constexpr int kChanged = 16;
  constexpr double kWriteMs = 5;
  Board board;
  // A board without the extension: these rows are the WRITE frames' figures.
  if (!startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--baud"),
                          QStringLiteral("9600"), QStringLiteral("--write-time-ms"), QStringLiteral("5"),
                          QStringLiteral("--init"), QStringLiteral("random:21"), QStringLiteral("--three-byte-only")}))
    return bench.fail("korvane-sim did not start");
  std::vector<uint8_t> chip;
  if (!bench.rawRead(board, type, chip)) return false;
  // The window keeps the chip before it writes: in a folder of the bench's own.
  QTemporaryDir state;
  const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
  struct Restore {
    QByteArray value;
    ~Restore() { qputenv("XDG_STATE_HOME", value); }
  } restore{stateBefore};
  cli::Request request;
  request.compat = true;  // the three-byte frames, as the raw client and the window send them
  request.command = cli::Command::Write;
  request.type = type;
  request.changedOnly = true;
  Samples window, commandLine;
  for (int i = 0; i < bench.options().slowRuns; ++i) {
    for (int leg = 0; leg < 2; ++leg) {
      // 16 addresses spread over the chip, the first and the last among them.
      std::vector<uint8_t> image = chip;
      for (int k = 0; k < kChanged; ++k) {
        const int a = k == kChanged - 1 ? size - 1 : (k * 131 + i * 7 + leg * 3) % size;
        image[static_cast<size_t>(a)] = static_cast<uint8_t>(~image[static_cast<size_t>(a)]);
      }
      if (leg == 0) {
        if (!program.connect(board.ptyPath(), type) || !program.readAll(120000))
          return bench.fail("the window did not read the board");
        std::vector<app::EditChange> edits;
        for (int a = 0; a < size; ++a)
          if (image[static_cast<size_t>(a)] != chip[static_cast<size_t>(a)]) edits.push_back({a, image[static_cast<size_t>(a)]});
        program.form->StringGrid1->gridModel()->changeEdits(edits, QStringLiteral("bench"));
        program.dialogs.shown.clear();
        const auto start = Clock::now();
        program.form->ActionProgramChanges->trigger();
        if (!program.waitIdle(120000)) return bench.fail("the window's changes run did not end");
        QCoreApplication::processEvents();
        const double t = msSince(start);
        if (program.dialogs.shown != QList<testing::Shown>{verifySucceeded()} || !program.shows(image))
          return bench.fail("the window's changes run did not end with the new image verified");
        window.add(t);
        note("changes 9386 9600 window run %d: %9.2f ms", i + 1, t);
        program.closePort();  // the port is the command line's next
      } else {
        const std::optional<double> t = runBoardJobs(bench, request, {board.ptyPath()}, image, nullptr);
        if (!t) return false;
        commandLine.add(*t);
        note("changes 9386 9600 cli    run %d: %9.2f ms", i + 1, *t);
      }
      chip = image;
    }
  }
  const double whole = (2 * size * kBitsPerExchange / 9600.0 * 1000.0 + size * kWriteMs) / 1000.0;
  bench.addPaced(QStringLiteral("9. Programmer les modifications, 9386 at 9600 baud, 5 ms writes, 16 bytes changed "
                                "(EWEN, 16 WRITE, EWDS, 2048 READ, verdict; the whole file would take %1 s)")
                     .arg(whole, 0, 'f', 1),
                 window, {}, kChanged + 2 + size, 1.10, kChanged * kWriteMs);
  bench.addPaced(QStringLiteral("9'. korvane-cli write --changed-only, the same (2048 READ, EWEN, 16 WRITE, EWDS, "
                                "2048 READ)"),
                 commandLine, {}, 2 * size + kChanged + 2, 1.10, kChanged * kWriteMs);
  return true;
}

}  // namespace korvane::bench
