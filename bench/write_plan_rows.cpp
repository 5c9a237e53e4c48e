// Row 16: what the core's write plan spares. korvane-cli writes a blank chip with an
// image mostly FF: the chip is read first and only what differs is written, against the
// whole rewrite of the same image by the same core (every address, as korvane-cli wrote
// before it read first).
#include <QRandomGenerator>
#include <algorithm>

#include "board_jobs.h"
#include "core_rig.h"
#include "measures.h"

namespace korvane::bench {

namespace {

constexpr int kRunsShortest = 8;
constexpr int kRunsLongest = 120;

// A quarter of the chip's bytes are data, FF elsewhere, as a configuration memory holds
// them: runs of kRunsShortest to kRunsLongest data bytes (never FF), each at an address
// drawn at random, apart from the others, not aligned to the board's blocks.
std::vector<uint8_t> quarterImage(int size, quint32 seed) {
  QRandomGenerator random(seed);
  std::vector<uint8_t> image(static_cast<size_t>(size), 0xFF);
  int left = size / 4;
  while (left > 0) {
    const int length = std::min(left, kRunsShortest + int(random.bounded(kRunsLongest - kRunsShortest + 1)));
    const int start = int(random.bounded(size - length + 1));
    // An FF before and after the run: it touches no other.
    const auto from = image.begin() + std::max(0, start - 1);
    const auto to = image.begin() + std::min(size, start + length + 1);
    if (!std::all_of(from, to, [](uint8_t b) { return b == 0xFF; })) continue;
    for (int a = start; a < start + length; ++a) image[static_cast<size_t>(a)] = uint8_t(random.bounded(0xFF));
    left -= length;
  }
  return image;
}

}  // namespace

// 16. A blank 9386 at 115200 baud with 5 ms write cycles, each leg on a board of its own
// started blank: korvane-cli write's board job (the probe, the chip read, the bytes that
// differ written, the read-back) against the core's whole rewrite (the probe, every
// address streamed, the read-back), alternating; the chip then read by the raw client's
// READ frames, apart from both.
bool fewerWrites(Bench& bench) {
  const int type = kType9386;
  const int size = protocol::chipSize(type);
  const QStringList blankBoard{QStringLiteral("--type"),          QStringLiteral("9386"),
                               QStringLiteral("--baud"),          QStringLiteral("115200"),
                               QStringLiteral("--write-time-ms"), QStringLiteral("5"),
                               QStringLiteral("--init"),          QStringLiteral("ff")};
  cli::Request request;
  request.command = cli::Command::Write;
  request.type = type;
  request.baud = 115200;
  Samples fewer, whole;
  int written = 0;
  for (int i = 0; i < bench.options().slowRuns; ++i) {
    const std::vector<uint8_t> image = quarterImage(size, 900 + static_cast<quint32>(i));
    const auto data = std::count_if(image.begin(), image.end(), [](uint8_t b) { return b != 0xFF; });
    int pieces = 0;  // runs of data, each a streamed write of its own
    for (int a = 0; a < size; ++a) pieces += image[size_t(a)] != 0xFF && (a == 0 || image[size_t(a) - 1] == 0xFF);
    double t[2] = {0, 0};
    for (int step = 0; step < 2; ++step) {
      const bool rewrite = (i + step) % 2 == 1;
      Board board;
      if (!startBoard(board, blankBoard)) return bench.fail("korvane-sim did not start");
      sequencing::JobOutcome outcome;
      if (rewrite) {
        CoreRig rig;
        if (!rig.open(board.ptyPath(), 115200, type)) return bench.fail("cannot open the board's port");
        sequencing::JobRequest job;
        job.kind = sequencing::JobKind::Write;
        job.part = protocol::Part{type, false};
        job.image = image;
        job.plan = sequencing::WritePlan::Whole;
        const std::optional<double> w = rig.timedJob(job, 120000);
        rig.close();
        if (!w || !rig.outcome) return bench.fail("the whole rewrite did not end");
        t[1] = *w;
        outcome = *rig.outcome;
      } else {
        double fromOpened = 0;
        if (!runBoardJobs(bench, request, {board.ptyPath()}, image, nullptr, &fromOpened, &outcome)) return false;
        t[0] = fromOpened;
        written = outcome.unitsWritten;
      }
      const sequencing::WriteRoute route = rewrite ? sequencing::WriteRoute::WholeStreamed
                                                   : sequencing::WriteRoute::ChangesStreamed;
      if (outcome.status != sequencing::JobStatus::Done || outcome.route != route ||
          outcome.unitsWritten != (rewrite ? size : data))
        return bench.fail(std::string(rewrite ? "the whole rewrite" : "korvane-cli write") +
                          " did not go the streamed route it should, or wrote other addresses");
      std::vector<uint8_t> chip;
      if (!bench.rawRead(board, type, chip)) return false;
      if (chip != image) return bench.fail("the chip does not hold the image after the write");
    }
    fewer.add(t[0]);
    whole.add(t[1]);
    note("16. run %d: korvane-cli write %9.2f ms (%d bytes in %d runs), whole rewrite %9.2f ms", i + 1, t[0], written,
         pieces, t[1]);
  }
  const double ratio = fewer.median() / whole.median();
  constexpr double kTarget = 0.3;
  bench.addRow({QStringLiteral("16. Fewer writes: korvane-cli write of a blank 9386 (korvane-sim --init ff) at 115200 "
                               "baud, 5 ms write cycles, with an image a quarter of whose bytes are data in runs of "
                               "%1 to %2 bytes at random addresses, FF elsewhere: the probe, the chip read, %3 bytes "
                               "written, the read-back; from the port's opening to the job's end")
                    .arg(kRunsShortest)
                    .arg(kRunsLongest)
                    .arg(written),
                spread(fewer),
                QStringLiteral("the whole rewrite by the same core (the probe, %1 bytes streamed, the read-back, as "
                               "korvane-cli wrote before) %2")
                    .arg(size)
                    .arg(spread(whole)),
                QStringLiteral("%1 ×").arg(ratio, 0, 'f', 3), QStringLiteral("≤ %1 ×").arg(kTarget, 0, 'f', 2),
                ratio <= kTarget ? "met" : "MISSED"});
  return true;
}

}  // namespace korvane::bench
