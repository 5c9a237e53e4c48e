// Rows 7, 7', 7'' and 8: korvane-cli's board job and gang mode, run in the bench's own
// event loop, and the whole korvane-cli process. The one source of the bench that knows
// cli::BoardJob (runBoardJobs serves the other measures).
#include <memory>

#include "board_jobs.h"
#include "cli/board_job.h"
#include "measures.h"
#include "protocol/board_extension.h"
#include "protocol/eeprom_types.h"
#include "raw_client.h"
#include "support/event_pump.h"

namespace korvane::bench {

std::optional<double> runBoardJobs(Bench& bench, const cli::Request& base, const QStringList& ports,
                                   const std::vector<uint8_t>& image, std::vector<uint8_t>* bytes,
                                   double* fromOpened, sequencing::JobOutcome* outcome) {
  cli::Request request = base;
  request.ports = ports;
  request.quiet = true;
  std::vector<std::unique_ptr<cli::BoardJob>> jobs;
  for (const QString& port : ports) jobs.push_back(std::make_unique<cli::BoardJob>(request, port, image));
  size_t finished = 0;
  for (auto& job : jobs) QObject::connect(job.get(), &cli::BoardJob::finished, [&finished] { ++finished; });
  const auto start = Clock::now();
  // start() opens the port and sends the first frame: once the last has returned, every
  // port is open.
  for (auto& job : jobs) job->start();
  const auto opened = Clock::now();
  const bool ended = testing::waitUntil([&] { return finished == jobs.size(); }, 120000, kWakeEveryMs);
  const double t = msSince(start);
  if (fromOpened) *fromOpened = msSince(opened);
  if (!ended) return bench.failed("korvane-cli's board jobs did not end");
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (jobs[j]->exitStatus() != cli::kExitSuccess) {
      note("%s: %s", qPrintable(ports[static_cast<qsizetype>(j)]),
           qPrintable(jobs[j]->report().join(QStringLiteral(" | "))));
      return bench.failed("a board job failed");
    }
  }
  if (bytes) *bytes = jobs.front()->chipBytes();
  if (outcome && jobs.front()->outcome()) *outcome = *jobs.front()->outcome();
  return t;
}

namespace {

// korvane-cli's arguments for this board and a 9386, quiet, before the command's own.
QStringList cliArguments(const Board& board, bool compat, const QStringList& command) {
  QStringList arguments{QStringLiteral("-p"), board.ptyPath(), QStringLiteral("-t"), QStringLiteral("9386"),
                        QStringLiteral("-q")};
  if (compat) arguments << QStringLiteral("--compat");
  return arguments + command;
}

// A 9386 read of one board, run after run, by the raw client, by korvane-cli's board
// job in this process and by the whole korvane-cli process, in turn; each read checked
// against the raw client's first.
struct ReadLegs {
  Samples raw;
  Samples job;             // from the port's opening to the job's end
  Samples jobWithOpening;  // from the job's start
  Samples process;         // start-up included
};

std::optional<ReadLegs> timeReads(Bench& bench, Board& board, bool compat, const char* label) {
  std::vector<uint8_t> reference;
  if (!bench.rawRead(board, kType9386, reference)) return std::nullopt;
  cli::Request request;
  request.compat = compat;
  request.command = cli::Command::Read;
  request.type = kType9386;
  request.file = QStringLiteral("-");
  ReadLegs legs;
  for (int i = 0; i < bench.options().runs; ++i) {
    for (int step = 0; step < 3; ++step) {
      const int leg = (i + step) % 3;
      std::vector<uint8_t> bytes;
      if (leg == 1) {
        const std::optional<double> t = bench.rawRead(board, kType9386, bytes);
        if (!t || bytes != reference) return bench.failed("raw client read other bytes");
        legs.raw.add(*t);
        note("%s raw     run %d: %8.2f ms", label, i + 1, *t);
      } else if (leg == 0) {
        double fromOpened = 0;
        const std::optional<double> t = runBoardJobs(bench, request, {board.ptyPath()}, {}, &bytes, &fromOpened);
        if (!t) return std::nullopt;
        if (bytes != reference) return bench.failed("korvane-cli's board job read other bytes");
        legs.job.add(fromOpened);
        legs.jobWithOpening.add(*t);
        note("%s job     run %d: %8.2f ms (%8.2f ms with opening the port)", label, i + 1, fromOpened, *t);
      } else {
        const std::optional<CliRun> cli =
            runCliProcess(cliArguments(board, compat, {QStringLiteral("read"), QStringLiteral("-")}));
        if (!cli) return bench.failed("korvane-cli read failed");
        if (std::vector<uint8_t>(cli->output.begin(), cli->output.end()) != reference)
          return bench.failed("korvane-cli read other bytes");
        legs.process.add(cli->ms);
        note("%s process run %d: %8.2f ms", label, i + 1, cli->ms);
      }
    }
  }
  return legs;
}

// An information row: its figures without a target.
void dropTarget(Bench& bench) {
  bench.lastRow().target = QStringLiteral("–");
  bench.lastRow().verdict = QString();
}

}  // namespace

// The command line's whole-memory read of a 9386: its board job (port, session, reply
// time limit) in this process, against the raw client; and the whole korvane-cli
// process, start-up included, for information.
bool commandLineRead(Bench& bench, Board& board) {
  // The three-byte frames, as the raw client and the window send them.
  const std::optional<ReadLegs> legs = timeReads(bench, board, true, "cli read 9386");
  if (!legs) return false;
  bench.addComparison(QStringLiteral("7. Whole-memory read, 9386, through korvane-cli's board job (port, session, "
                                     "time limit), no added delay; from the port's opening to the job's end "
                                     "(closing included)"),
                      legs->job, legs->raw, 2048, 1.05);
  bench.addComparison(QStringLiteral("7''. Information: the same board job, opening the port included"),
                      legs->jobWithOpening, legs->raw, 2048, 1.05);
  dropTarget(bench);
  bench.addComparison(QStringLiteral("7'. Information: the whole korvane-cli process (start-up, opening the port, "
                                     "writing standard output)"),
                      legs->process, legs->raw, 2048, 1.05);
  dropTarget(bench);
  return true;
}

// A board without the extension (korvane-sim --three-byte-only) answers the probe with
// EE, as older boards do: what korvane-cli's probe costs there, where it buys nothing.
// 14: a peek of one address, the whole process, against the same peek with --compat
// (no probe); 15: a whole-memory read by its board job (the probe, then the READ
// frames) against the raw client's READ frames, the whole process beside.
bool probeAnsweredEE(Bench& bench) {
  Board board;
  if (!startBoard(board, {QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--init"),
                          QStringLiteral("random:41"), QStringLiteral("--three-byte-only")}))
    return bench.fail("korvane-sim did not start");
  {
    RawClient client;
    const int answer = client.open(board.ptyPath().toStdString()) ? client.exchange(protocol::ext::probeFrame()) : -1;
    if (answer != 0xEE) return bench.fail("the board did not answer the probe EE");
  }
  std::vector<uint8_t> chip;
  if (!bench.rawRead(board, kType9386, chip)) return false;  // also warms the board up

  constexpr int kAddress = 0x5A3;
  const QByteArray expected = hex2(chip[kAddress]).toLatin1() + '\n';
  const QStringList peek{QStringLiteral("peek"), QString::number(kAddress, 16).toUpper()};
  Samples probed, compat;
  const int peeks = 3 * bench.options().runs;  // each run is short: more of them
  for (int i = 0; i < peeks; ++i) {
    double t[2] = {0, 0};
    for (int step = 0; step < 2; ++step) {
      const bool withCompat = (i + step) % 2 == 1;
      const std::optional<CliRun> cli = runCliProcess(cliArguments(board, withCompat, peek));
      if (!cli) return bench.fail("korvane-cli peek failed");
      if (cli->output != expected)
        return bench.fail("korvane-cli peek printed another byte: " + cli->output.trimmed().toStdString());
      (withCompat ? compat : probed).add(cli->ms);
      t[withCompat] = cli->ms;
    }
    note("peek EE board run %d: %8.2f ms, --compat %8.2f ms", i + 1, t[0], t[1]);
  }
  const double more = probed.median() - compat.median();
  constexpr double kMoreTargetMs = 10;
  bench.addRow({QStringLiteral("14. korvane-cli peek of one address, 9386, on a board that answers the probe EE "
                               "(korvane-sim --three-byte-only): the whole process, probe included; median of %1")
                    .arg(peeks),
                spread(probed), QStringLiteral("the same peek with --compat (no probe) %1").arg(spread(compat)),
                QStringLiteral("%1%2 ms").arg(more < 0 ? "" : "+").arg(more, 0, 'f', 1),
                QStringLiteral("≤ +%1 ms").arg(kMoreTargetMs), more <= kMoreTargetMs ? "met" : "MISSED"});

  const std::optional<ReadLegs> legs = timeReads(bench, board, false, "probe EE read 9386");
  if (!legs) return false;
  bench.addComparison(QStringLiteral("15. Whole-memory read, 9386, through korvane-cli's board job on a board that "
                                     "answers the probe EE (the probe, then 2048 READ), no added delay; from the "
                                     "port's opening to the job's end (closing included)"),
                      legs->job, legs->raw, 2048, 1.05);
  bench.lastRow().reference += QStringLiteral("; the whole korvane-cli read process, start-up included: %1 (%2 × raw)")
                                   .arg(spread(legs->process))
                                   .arg(legs->process.median() / legs->raw.median(), 0, 'f', 2);
  return true;
}

// A 9356 programmed and verified (EWEN, 256 WRITE, EWDS, 256 READ) on four boards at
// once, against one board alone, every board paced at 9600 baud.
bool gangProgramming(Bench& bench) {
  const int type = 1;
  const int size = protocol::chipSize(type);
  std::vector<std::unique_ptr<Board>> boards;
  for (int b = 0; b < 4; ++b) {
    boards.push_back(std::make_unique<Board>());
    if (!startBoard(*boards.back(), {QStringLiteral("--type"), QStringLiteral("9356"), QStringLiteral("--baud"),
                                     QStringLiteral("9600")}))
      return bench.fail("korvane-sim did not start");
  }
  cli::Request request;
  request.compat = true;  // the three-byte frames, as the raw client and the window send them
  request.command = cli::Command::Write;
  request.type = type;
  Samples one, four;
  for (int i = 0; i < bench.options().slowRuns; ++i) {
    const std::vector<uint8_t> image = randomImage(size, 500 + i);
    for (int step = 0; step < 2; ++step) {
      const bool gang = (i + step) % 2 == 1;
      QStringList ports;
      for (int b = 0; b < (gang ? 4 : 1); ++b) ports << boards[b]->ptyPath();
      const std::optional<double> t = runBoardJobs(bench, request, ports, image, nullptr);
      if (!t) return false;
      (gang ? four : one).add(*t);
      note("gang 9356 9600 %s run %d: %9.2f ms", gang ? "4 boards" : "1 board ", i + 1, *t);
    }
  }
  bench.addComparison(QStringLiteral("8. Gang mode: 9356 written and verified at 9600 baud on 4 boards at once "
                                     "(\"program\") against 1 board alone (\"raw\" column)"),
                      four, one, 2 * size + 2, 1.10);
  return true;
}

}  // namespace korvane::bench
