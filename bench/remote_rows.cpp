// Row 20: a board on another machine, on loopback. korvane-cli's board job reading a
// 9386 at 115200 baud (korvane-sim paced) through a real ser2net with chardelay off, as
// rfc2217:// and as socket://, against the same job on the board's pseudo-terminal; the
// streamed read (target) and the three-byte frames (reported). Each time runs from the
// job's start: the connection and the line's negotiation are what a user waits for too.
#include "board_jobs.h"
#include "measures.h"
#include "support/ser2net_process.h"

namespace korvane::bench {

namespace {

struct Legs {
  Samples local;
  Samples rfc2217;
  Samples socket;
};

// rfc2217:// and the pseudo-terminal on one board, socket:// on a second one alike: ser2net
// lets go of a device a moment after its client, and another of its accepters cannot
// open it in the meantime.
std::optional<Legs> timeLegs(Bench& bench, const QString& pty, const testing::Ser2netProcess& server,
                             const testing::Ser2netProcess& rawServer, bool compat, int runs) {
  cli::Request request;
  request.compat = compat;
  request.command = cli::Command::Read;
  request.type = kType9386;
  request.baud = 115200;
  request.file = QStringLiteral("-");
  std::vector<uint8_t> reference;
  Legs legs;
  const QString label = compat ? QStringLiteral("20' --compat") : QStringLiteral("20 streamed");
  for (int i = 0; i < runs; ++i) {
    for (int step = 0; step < 3; ++step) {
      const int leg = (i + step) % 3;
      const QString port = leg == 0 ? pty : leg == 1 ? server.rfc2217Url() : rawServer.socketUrl();
      std::vector<uint8_t> bytes;
      const std::optional<double> t = runBoardJobs(bench, request, {port}, {}, &bytes);
      if (!t) return std::nullopt;
      if (reference.empty()) reference = bytes;
      if (bytes != reference) return bench.failed("a read through ser2net read other bytes");
      (leg == 0 ? legs.local : leg == 1 ? legs.rfc2217 : legs.socket).add(*t);
      note("%s %-28s run %d: %8.2f ms", qPrintable(label), qPrintable(port), i + 1, *t);
    }
  }
  return legs;
}

QString against(const Samples& s, const Samples& local) {
  return QStringLiteral("%1 (%2 ×)").arg(spread(s)).arg(s.median() / local.median(), 0, 'f', 3);
}

}  // namespace

bool networkPorts(Bench& bench) {
  const QStringList options{QStringLiteral("--type"), QStringLiteral("9386"), QStringLiteral("--init"),
                            QStringLiteral("random:61"), QStringLiteral("--baud"), QStringLiteral("115200")};
  Board board, rawBoard;
  if (!startBoard(board, options) || !startBoard(rawBoard, options)) return bench.fail("korvane-sim did not start");
  testing::Ser2netProcess server, rawServer;
  if (!server.start(board.ptyPath(), 115200)) return bench.fail(server.errorText().toStdString());
  if (!rawServer.start(rawBoard.ptyPath(), 115200)) return bench.fail(rawServer.errorText().toStdString());
  for (const bool compat : {false, true}) {
    const std::optional<Legs> legs =
        timeLegs(bench, board.ptyPath(), server, rawServer, compat,
                 compat ? bench.options().slowRuns : bench.options().runs);
    if (!legs) return false;
    const double ratio = legs->rfc2217.median() / legs->local.median();
    Row row;
    row.what = compat ? QStringLiteral("20'. korvane-cli's board job, --compat read of a 9386 (probe-free, 2048 READ) "
                                       "at 115200 baud through ser2net on loopback, rfc2217:// ÷ the pseudo-terminal")
                      : QStringLiteral("20. korvane-cli's board job, streamed read of a 9386 at 115200 baud through "
                                       "ser2net on loopback (chardelay false), rfc2217:// ÷ the pseudo-terminal");
    row.program = QStringLiteral("rfc2217:// %1").arg(spread(legs->rfc2217));
    row.reference = QStringLiteral("pseudo-terminal %1; socket:// %2")
                        .arg(spread(legs->local), against(legs->socket, legs->local));
    row.ratio = QStringLiteral("%1 ×").arg(ratio, 0, 'f', 3);
    row.target = compat ? QStringLiteral("reported") : QStringLiteral("≤ 1.15 ×");
    row.verdict = compat ? QString() : ratio <= 1.15 ? QStringLiteral("met") : QStringLiteral("MISSED");
    bench.addRow(row);
  }
  return true;
}

}  // namespace korvane::bench
