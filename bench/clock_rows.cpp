// Row 18: the chip clock the host sets, on the emulated AVR. SK as the pin-level chip
// times it (korvane-avr-board --sk-times) during a streamed read of a whole 9386 at
// 1000000 baud, the firmware in real time, at full speed and at each slow clock; the
// read's time beside, since every address is clocked at the clock set.
#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

#include "core_rig.h"
#include "measures.h"
#include "protocol/eeprom_types.h"

namespace korvane::bench {

// Probes the board once, then for each entry of kClocks sets the clock, times slowRuns streamed
// reads and adds one row. The first step that fails ends the measure; rows of the clocks before it
// stay in the table.
bool chipClocks(Bench& bench) {
  const int type = kType9386;
  const QString avr = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-avr-board");
  // A missing board program is a skip and not a failure: true is returned and ok() is left alone.
  if (!QFile::exists(avr)) {
    note("%s is not built: row 18 skipped", qPrintable(avr));
    return true;
  }
  // startBoard would not do here, since it turns recording off and starts korvane-sim.
  Board board;  // recording: the log's lines carry SK
  board.setForwardedErrors(true);
  if (!board.start({QStringLiteral("--firmware"), QStringLiteral("1000000"), QStringLiteral("--realtime"),
                    QStringLiteral("--sk-times"), QStringLiteral("--type"), QStringLiteral("9386"),
                    QStringLiteral("--init"), QStringLiteral("random:41")},
                   avr))
    return bench.fail("korvane-avr-board did not start: " + board.errorText().toStdString());
  // Declared after board and so destroyed before it: the port goes before the process at its other
  // end.
  CoreRig rig;
  if (!rig.open(board.ptyPath(), 1000000, type)) return bench.fail("cannot open the board's port");
  rig.session.ProbeBoard();
  // The probe's answer arrives through the event loop, so the session must be idle before its
  // result is looked at. The order of the tests also keeps BoardInformation() from being
  // dereferenced while empty.
  if (!testing::waitUntil([&] { return !rig.session.ExtensionRunning(); }, 5000) ||
      !rig.session.BoardInformation() || !rig.session.BoardInformation()->can(protocol::ext::Capability::Clock))
    return bench.fail("the board does not announce the chip clock");
  // Filled by the first read at the first clock and kept across the loop, so that reads at every
  // later clock are compared with the same bytes.
  std::vector<uint8_t> reference;
  for (const uint32_t khz : protocol::ext::kClocks) {
    const std::optional<double> set = rig.timed([&] { rig.session.SetChipClock(khz); }, 5000);
    // A time only says that the session went idle; allDone() adds that each report ended as Done
    // and no notice came up.
    if (!set || !rig.allDone()) return bench.fail("the clock was not set");
    Samples reads;
    QJsonObject sk;
    for (int i = 0; i < bench.options().slowRuns; ++i) {
      const std::optional<double> t = rig.timed([&] { rig.session.StartFastRead(false, false); }, 60000);
      if (!t || !rig.allDone()) return bench.fail("fast read did not end well");
      if (reference.empty()) reference = rig.session.ChipBytes();
      if (rig.session.ChipBytes() != reference) return bench.fail("a read at another clock read other bytes");
      reads.add(*t);
      // Overwritten by each run: the row's SK figures come from the last read, while its read time
      // is the median of all of them.
      sk = board.frames().back().json.value(QLatin1String("sk")).toObject();
      note("18 at %u kHz run %d: %8.2f ms, SK %s", khz, i + 1, *t,
           qPrintable(QString::number(sk.value(QLatin1String("median")).toInteger())));
    }
    // Scales the logged figures to µs, 4000 becoming 4.000, and hides the us() formatter for the
    // rest of the loop body.
    const auto us = [&sk](const char* name) { return sk.value(QLatin1String(name)).toDouble() / 1000; };
    Row row;
    row.what = QStringLiteral("18. SK on korvane-avr-board's chip pin in a streamed read of a 9386 at 1000000 baud, "
                              "real time: %1")
                   .arg(khz == protocol::ext::kClockFull ? QStringLiteral("full speed") : QStringLiteral("%1 kHz").arg(khz));
    row.program = QStringLiteral("read %1").arg(spread(reads));
    // The frequency is 1000 over the median period in µs: 4 µs gives 250.0 kHz.
    row.reference = QStringLiteral("period median %1 µs (%2 kHz), shortest %3 µs, longest %4 µs; high ≥ %5 µs, "
                                   "low ≥ %6 µs")
                        .arg(us("median"), 0, 'f', 3)
                        .arg(1000 / us("median"), 0, 'f', 1)
                        .arg(us("shortest"), 0, 'f', 3)
                        .arg(us("longest"), 0, 'f', 3)
                        .arg(us("high"), 0, 'f', 3)
                        .arg(us("low"), 0, 'f', 3);
    // Full speed sets no period to compare with, so its row only reports and has no verdict.
    if (khz == protocol::ext::kClockFull) {
      row.ratio = QStringLiteral("—");
      row.target = QStringLiteral("reported");
    } else {
      // The period set, in µs: 250 kHz gives 4. The target is a lower bound, so a shortest period
      // of 4.1 meets it and 3.9 misses, however good the median is.
      const double setUs = 1000.0 / khz;
      row.ratio = QStringLiteral("shortest %1 × the period set, median %2 ×")
                      .arg(us("shortest") / setUs, 0, 'f', 3)
                      .arg(us("median") / setUs, 0, 'f', 3);
      row.target = QStringLiteral("shortest ≥ 1 ×");
      row.verdict = us("shortest") >= setUs ? "met" : "MISSED";
    }
    bench.addRow(row);
  }
  // Back to full speed, as a board starts.
  rig.timed([&] { rig.session.SetChipClock(protocol::ext::kClockFull); }, 5000);
  rig.close();
  return true;
}

}  // namespace korvane::bench
