// Rows 10 to 13: the board's extension, through the programmer core both front ends
// drive (a session on a port of its own), against the line's own limit, the READ or
// WRITE frames of the same session beside, and korvane-cli's board job on the same
// board. Row 17: three streamed reads voted on, against one read's line time. Row 19:
// korvane-cli production's loop, per chip, against the line time of what a chip needs.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "board_jobs.h"
#include "core_rig.h"
#include "measures.h"
#include "protocol/eeprom_types.h"

namespace korvane::bench {

namespace {

// Milliseconds on the line for so many bytes at this speed, ten bit times a byte.
double lineMs(double bytes, double baud) { return bytes * 10 / baud * 1000; }

// What the line carries for a streamed read of the whole chip: the request, each block's
// six bytes around its data, the end record.
double streamedReadBytes(int size) {
  const int blocks = (size + protocol::ext::kBlockBytes - 1) / protocol::ext::kBlockBytes;
  return size + 6.0 * blocks + 2;
}

}  // namespace

// 10 to 13. The board's extension against the line's own limit, with the READ and
// WRITE frames at the same speed beside: a 9386 read at 115200 baud on korvane-sim and
// on korvane-avr-board (the firmware in real time), at 1000000 baud on korvane-sim,
// and a 9386 written with 5 ms write cycles at 115200 baud.
bool streamed(Bench& bench) {
  const int type = kType9386;
  const int size = protocol::chipSize(type);
  const int blocks = (size + protocol::ext::kBlockBytes - 1) / protocol::ext::kBlockBytes;
  const double readBytes = streamedReadBytes(size);
  struct Leg {
    QString row;
    QString executable;
    QStringList options;
    int baud;
    double limitMs;   // the figure for the row
    double target;
    bool reportOnly;
  };
  const QString sim = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-sim");
  const QString avr = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-avr-board");
  const std::vector<Leg> legs{
      {QStringLiteral("10. Fast read (one streamed read), 9386 at 115200 baud, korvane-sim paced"), sim,
       {QStringLiteral("--baud"), QStringLiteral("115200")}, 115200, lineMs(2048, 115200), 1.3, false},
      {QStringLiteral("11. The same on korvane-avr-board (firmware built for 115200, real time)"), avr,
       {QStringLiteral("--firmware"), QStringLiteral("115200"), QStringLiteral("--realtime")}, 115200,
       lineMs(2048, 115200), 1.3, true},
      {QStringLiteral("12. Fast read, 9386 at 1000000 baud, korvane-sim paced"), sim,
       {QStringLiteral("--baud"), QStringLiteral("1000000")}, 1000000, lineMs(2048, 1000000), 1.5, false},
  };
  for (const Leg& leg : legs) {
    if (!QFile::exists(leg.executable)) {
      note("%s is not built: row skipped", qPrintable(leg.executable));
      continue;
    }
    Board board;
    board.setRecording(false);
    board.setForwardedErrors(true);
    if (!board.start(leg.options + QStringList{QStringLiteral("--type"), QStringLiteral("9386"),
                                                QStringLiteral("--init"), QStringLiteral("random:31")},
                     leg.executable))
      return bench.fail("board did not start: " + board.errorText().toStdString());
    std::vector<uint8_t> reference;
    Samples fast, frames;
    CoreRig rig;
    if (!rig.open(board.ptyPath(), leg.baud, type)) return bench.fail("cannot open the board's port");
    // The probe once, untimed, as a program does once per port.
    rig.session.ProbeBoard();
    if (!testing::waitUntil([&] { return !rig.session.ExtensionRunning(); }, 5000) ||
        rig.session.Board() != sequencing::Session::BoardKind::Extended)
      return bench.fail("the board did not answer the probe");
    for (int i = 0; i < bench.options().runs; ++i) {
      const std::optional<double> f = rig.timed([&] { rig.session.StartFastRead(false, true); }, 60000);
      if (!f || !rig.allDone()) return bench.fail("fast read did not end well");
      if (reference.empty()) reference = rig.session.ChipBytes();
      if (rig.session.ChipBytes() != reference) return bench.fail("fast read read other bytes");
      fast.add(*f);
      const std::optional<double> t = rig.timed([&] { rig.session.StartReadAll(); }, 120000);
      if (!t || !rig.allDone() || rig.session.ChipBytes() != reference) return bench.fail("READ frames read other bytes");
      frames.add(*t);
      note("%s run %d: fast %8.2f ms, READ frames %8.2f ms", qPrintable(leg.row.section(' ', 0, 0)), i + 1, *f, *t);
    }
    rig.close();
    // korvane-cli's board job on the same board: its probe, the fast read, closing.
    Samples job;
    if (!leg.reportOnly) {
      cli::Request request;
      request.command = cli::Command::Read;
      request.type = type;
      request.file = QStringLiteral("-");
      request.baud = leg.baud;
      for (int i = 0; i < bench.options().runs; ++i) {
        std::vector<uint8_t> bytes;
        double fromOpened = 0;
        const std::optional<double> t = runBoardJobs(bench, request, {board.ptyPath()}, {}, &bytes, &fromOpened);
        if (!t || bytes != reference) return bench.fail("korvane-cli's fast read read other bytes");
        job.add(fromOpened);
        note("%s korvane-cli run %d: %8.2f ms", qPrintable(leg.row.section(' ', 0, 0)), i + 1, fromOpened);
      }
    }
    Row row;
    row.what = QStringLiteral("%1; 2048 bytes take %2 on the line (%3 with the blocks' framing)")
                   .arg(leg.row, ms(leg.limitMs), ms(lineMs(readBytes, leg.baud)));
    row.program = spread(fast);
    row.reference = QStringLiteral("READ frames %1 (%2 × faster)")
                        .arg(spread(frames))
                        .arg(frames.median() / fast.median(), 0, 'f', 1);
    if (!job.empty())
      row.reference += QStringLiteral("; korvane-cli read, probe and closing included: %1 (%2 × limit)")
                           .arg(spread(job))
                           .arg(job.median() / leg.limitMs, 0, 'f', 2);
    const double ratio = fast.median() / leg.limitMs;
    row.ratio = QStringLiteral("%1 × limit").arg(ratio, 0, 'f', 2);
    row.target = leg.reportOnly ? QStringLiteral("reported") : QStringLiteral("≤ %1 × limit").arg(leg.target);
    row.verdict = leg.reportOnly ? QString() : ratio <= leg.target ? "met" : "MISSED";
    bench.addRow(row);
  }

  // 13. The whole 9386 written through the extension, 5 ms a byte, at 115200 baud,
  // against 2048 write cycles plus the line's time; WRITE frames beside.
  Board board;
  if (!startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--baud"),
                          QStringLiteral("115200"), QStringLiteral("--write-time-ms"), QStringLiteral("5")}))
    return bench.fail("korvane-sim did not start");
  CoreRig rig;
  if (!rig.open(board.ptyPath(), 115200, type)) return bench.fail("cannot open the board's port");
  rig.session.ProbeBoard();
  if (!testing::waitUntil([&] { return !rig.session.ExtensionRunning(); }, 5000)) return bench.fail("no probe answer");
  Samples streamedWrite, frameWrite;
  for (int i = 0; i < bench.options().slowRuns; ++i) {
    const std::vector<uint8_t> image = randomImage(size, 700 + static_cast<quint32>(i));
    const std::optional<double> w =
        rig.timed([&] { rig.session.StartStreamedProgramming(image.data(), false, false); }, 120000);
    if (!w || !rig.allDone()) return bench.fail("the streamed write did not end well");
    const std::optional<double> back = rig.timed([&] { rig.session.StartFastRead(); }, 60000);
    if (!back || rig.session.ChipBytes() != image) return bench.fail("the streamed write left other bytes");
    streamedWrite.add(*w);
    const std::vector<uint8_t> other = randomImage(size, 800 + static_cast<quint32>(i));
    const std::optional<double> t = rig.timed(
        [&] {
          rig.session.AllowExtension(false);
          rig.session.Ewen();
        },
        5000);
    const std::optional<double> f = rig.timed([&] { rig.session.ProgramImage(other.data(), false); }, 120000);
    rig.timed([&] { rig.session.Ewds(); }, 5000);
    rig.session.AllowExtension(true);
    if (!t || !f || !rig.allDone()) return bench.fail("the WRITE frames did not end well");
    frameWrite.add(*f);
    note("13. run %d: streamed write %9.2f ms, WRITE frames %9.2f ms", i + 1, *w, *f);
  }
  rig.close();
  const double writeBytes = 9 + 2048 + 3.0 * blocks;
  const double limit = 2048 * 5 + lineMs(writeBytes, 115200);
  Row row;
  row.what = QStringLiteral("13. Streamed write, 9386 at 115200 baud, 5 ms write cycles; limit 2048 × 5 ms + "
                            "%1 on the line = %2")
                 .arg(ms(lineMs(writeBytes, 115200)), ms(limit));
  row.program = spread(streamedWrite);
  row.reference = QStringLiteral("WRITE frames %1 (%2 × limit)")
                      .arg(spread(frameWrite))
                      .arg(frameWrite.median() / limit, 0, 'f', 2);
  const double ratio = streamedWrite.median() / limit;
  row.ratio = QStringLiteral("%1 × limit").arg(ratio, 0, 'f', 3);
  row.target = QStringLiteral("≤ 1.10 × limit");
  row.verdict = ratio <= 1.10 ? "met" : "MISSED";
  bench.addRow(row);
  return true;
}

// 17. Three whole reads voted on, address by address, through the extension: the core's
// Read job with reads = 3 on a 9386 at 115200 baud, against one streamed read's line
// time: its data bytes and its blocks' framing, what one read puts on the line. The same job with one read, korvane-cli's board job with --read-repeated
// 3 and the whole korvane-cli process beside. No bit is flaky: every read must agree and
// give the chip as the raw client's READ frames read it.
bool repeatedReads(Bench& bench) {
  const int type = kType9386;
  const int size = protocol::chipSize(type);
  constexpr int kReads = 3;
  constexpr double kTarget = 3.2;
  constexpr int kBaud = 115200;
  const double limit = lineMs(streamedReadBytes(size), kBaud);
  const double dataOnly = lineMs(size, kBaud);
  Board board;
  if (!startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--baud"),
                          QString::number(kBaud), QStringLiteral("--init"), QStringLiteral("random:37")}))
    return bench.fail("korvane-sim did not start");
  std::vector<uint8_t> chip;
  if (!bench.rawRead(board, type, chip)) return false;

  auto readJob = [&](int reads) {
    sequencing::JobRequest job;
    job.kind = sequencing::JobKind::Read;
    job.part = protocol::Part{type, false};
    job.reads = reads;
    return job;
  };
  Samples three, one;
  {
    CoreRig rig;
    if (!rig.open(board.ptyPath(), kBaud, type)) return bench.fail("cannot open the board's port");
    // The probe once, untimed, as in row 10: each job's own probe then finds the board known.
    rig.session.ProbeBoard();
    if (!testing::waitUntil([&] { return !rig.session.ExtensionRunning(); }, 5000) ||
        rig.session.Board() != sequencing::Session::BoardKind::Extended)
      return bench.fail("the board did not answer the probe");
    for (int i = 0; i < bench.options().runs; ++i) {
      double t[2] = {0, 0};
      for (int step = 0; step < 2; ++step) {
        const bool repeated = (i + step) % 2 == 0;
        const std::optional<double> taken = rig.timedJob(readJob(repeated ? kReads : 1), 60000);
        const sequencing::JobOutcome* o = rig.outcome ? &*rig.outcome : nullptr;
        if (!taken || !o || o->status != sequencing::JobStatus::Done || !o->streamed || !o->unstable.empty() ||
            o->reads != (repeated ? kReads : 0))
          return bench.fail(repeated ? "the streamed reads did not end well, were not three, or did not all agree"
                                   : "the streamed read did not end well");
        if (rig.session.ChipBytes() != chip) return bench.fail("the streamed reads read other bytes than the chip's");
        (repeated ? three : one).add(*taken);
        t[repeated ? 0 : 1] = *taken;
      }
      note("17. run %d: %d reads %8.2f ms, one read %8.2f ms", i + 1, kReads, t[0], t[1]);
    }
    rig.close();
  }
  // korvane-cli's board job, then the whole process, with --read-repeated 3.
  cli::Request request;
  request.command = cli::Command::Read;
  request.type = type;
  request.file = QStringLiteral("-");
  request.baud = kBaud;
  request.readRepeated = kReads;
  const QStringList arguments{QStringLiteral("-p"), board.ptyPath(), QStringLiteral("-t"), QStringLiteral("9386"),
                              QStringLiteral("-b"), QString::number(kBaud), QStringLiteral("-q"),
                              QStringLiteral("--read-repeated"), QString::number(kReads), QStringLiteral("read"),
                              QStringLiteral("-")};
  Samples job, process;
  for (int i = 0; i < bench.options().runs; ++i) {
    std::vector<uint8_t> bytes;
    double fromOpened = 0;
    sequencing::JobOutcome outcome;
    if (!runBoardJobs(bench, request, {board.ptyPath()}, {}, &bytes, &fromOpened, &outcome)) return false;
    if (bytes != chip || outcome.reads != kReads || !outcome.streamed)
      return bench.fail("korvane-cli's repeated reads read other bytes, or not three streamed reads");
    job.add(fromOpened);
    const std::optional<CliRun> cli = runCliProcess(arguments);
    if (!cli) return bench.fail("korvane-cli --read-repeated 3 read failed");
    if (std::vector<uint8_t>(cli->output.begin(), cli->output.end()) != chip)
      return bench.fail("korvane-cli --read-repeated 3 read printed other bytes than the chip's");
    process.add(cli->ms);
    note("17. korvane-cli run %d: board job %8.2f ms, process %8.2f ms", i + 1, fromOpened, cli->ms);
  }
  const double ratio = three.median() / limit;
  Row row;
  row.what = QStringLiteral("17. Three streamed reads voted on, 9386 at 115200 baud, korvane-sim paced: the core's "
                            "Read job with reads = 3 (the board known), all reads agreeing with the chip; one "
                            "streamed read takes %1 on the line (its 2048 bytes alone %2)")
                 .arg(ms(limit), ms(dataOnly));
  row.program = spread(three);
  row.reference =
      QStringLiteral("the same job with one read %1 (%2 × it; %3 × the data bytes' line time); korvane-cli's board job "
                     "with --read-repeated 3, probe and closing included: %4 (%5 × limit); the whole korvane-cli "
                     "--read-repeated 3 read - process: %6")
          .arg(spread(one))
          .arg(three.median() / one.median(), 0, 'f', 2)
          .arg(three.median() / dataOnly, 0, 'f', 2)
          .arg(spread(job))
          .arg(job.median() / limit, 0, 'f', 2)
          .arg(spread(process));
  row.ratio = QStringLiteral("%1 × one read's line time").arg(ratio, 0, 'f', 2);
  row.target = QStringLiteral("≤ %1 × one read's line time").arg(kTarget);
  row.verdict = ratio <= kTarget ? "met" : "MISSED";
  bench.addRow(row);
  return true;
}

// 19. korvane-cli production --count 20 on two 9346 boards with the extension at 115200
// baud (korvane-sim paced, no write time), one SQLite journal: the whole process's time
// per chip (each board's chips follow each other; the two boards work side by side),
// against the line time of what a chip needs: its whole streamed write and its whole
// streamed read-back (the production write reads nothing first), framing included; and
// against the same with a whole read before, as a write that spares cycles does.
bool productionLoop(Bench& bench) {
  constexpr int kChips = 20;
  constexpr int kSize = 128;
  constexpr double kBaud = 115200;
  QTemporaryDir dir;
  const std::vector<uint8_t> image = randomImage(kSize, 1900);
  QFile file(dir.filePath(QStringLiteral("image.bin")));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(image.data()), kSize) != kSize)
    return bench.fail("cannot write the production image");
  file.close();
  Samples perChip;
  for (int i = 0; i < bench.options().runs; ++i) {
    // A lot of its own each run: every run takes its 40 numbers from the first.
    QFile job(dir.filePath(QStringLiteral("lot-%1.ini").arg(i)));
    const QByteArray text = QStringLiteral("[lot]\nnom = banc-%1\ntype = 9346\nimage = image.bin\njournal = sqlite:journal.db\n"
                                           "[serie]\nadresse = 0x10\nlongueur = 4\ncodage = bin-be\npremier = 1\n"
                                           "[mac]\nadresse = 0x00\nlongueur = 6\ncodage = bin-be\npremier = 00:11:22:00:00:00\n"
                                           "[somme]\nadresse = 0x7E\ndebut = 0\ntotal = 0xBABA\nordre = le\n")
                                .arg(i)
                                .toUtf8();
    if (!job.open(QIODevice::WriteOnly) || job.write(text) != text.size()) return bench.fail("cannot write the job file");
    job.close();
    Board first, second;
    const QStringList options{QStringLiteral("--type"), QStringLiteral("9346"), QStringLiteral("--baud"),
                              QStringLiteral("115200")};
    if (!startBoard(first, options) || !startBoard(second, options)) return bench.fail("korvane-sim did not start");
    const std::optional<CliRun> run = runCliProcess({QStringLiteral("-p"), first.ptyPath(), QStringLiteral("-p"),
                                                     second.ptyPath(), QStringLiteral("-b"), QStringLiteral("115200"),
                                                     QStringLiteral("-q"), QStringLiteral("production"), job.fileName(),
                                                     QStringLiteral("--count"), QString::number(kChips)},
                                                    120000);
    if (!run) return bench.fail("korvane-cli production failed");
    perChip.add(run->ms / kChips);
    note("19. run %d: %9.2f ms for %d chips on each of two boards, %7.2f ms a chip", i + 1, run->ms, kChips,
         run->ms / kChips);
  }
  const int blocks = (kSize + protocol::ext::kBlockBytes - 1) / protocol::ext::kBlockBytes;
  const double write = lineMs(9 + kSize + 3.0 * blocks, kBaud);
  const double readBack = lineMs(streamedReadBytes(kSize), kBaud);
  const double limit = write + readBack;
  Row row;
  row.what = QStringLiteral("19. korvane-cli production --count %1, two 9346 boards with the extension at 115200 baud, "
                            "SQLite journal: the whole process's time per chip; a chip's whole streamed write %2 and "
                            "whole read-back %3 on the line = %4")
                 .arg(kChips)
                 .arg(ms(write), ms(readBack), ms(limit));
  row.program = spread(perChip);
  row.reference = QStringLiteral("with a whole read before, as a write that spares cycles does: %1 (%2 ×)")
                      .arg(ms(limit + readBack))
                      .arg(perChip.median() / (limit + readBack), 0, 'f', 2);
  const double ratio = perChip.median() / limit;
  row.ratio = QStringLiteral("%1 × limit").arg(ratio, 0, 'f', 2);
  row.target = QStringLiteral("≤ 1.5 × limit");
  row.verdict = ratio <= 1.5 ? "met" : "MISSED";
  bench.addRow(row);
  return true;
}

}  // namespace korvane::bench
