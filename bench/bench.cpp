/*
 * Turns timed runs into judged table rows, and holds the helpers the measures share: sample
 * statistics, number formatting, child processes and the raw client's timed transfers. A measure
 * gathers its timings in Samples and hands them to addComparison or addPaced, which weigh the
 * medians against a target and append a Row; printTable sorts and prints the rows at the end. A
 * failed check goes through Bench::fail, which clears ok_ and leaves the rows already added in
 * place.
 */
#include "bench.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <algorithm>

#include "raw_client.h"
#include "support/random_bytes.h"

namespace korvane::bench {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts a copy, so values keeps its run order. An even count gives the mean of the two middle
// values: 4, 1, 3, 2 yields 2.5. No samples yield 0, which is why addComparison tests empty()
// before it divides.
double Samples::median() const {
  if (values.empty()) return 0;
  std::vector<double> v = values;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double Samples::min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
double Samples::max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }

// The decimals are chosen before rounding: 12.5 gives "12.50 ms" and 250 gives "250.0 ms", but
// 99.999 still gets two and prints as "100.00 ms".
QString ms(double v) { return QString::number(v, 'f', v < 100 ? 2 : 1) + QStringLiteral(" ms"); }
QString us(double v) { return QString::number(v, 'f', 1) + QStringLiteral(" µs"); }
QString spread(const Samples& s) {
  return QStringLiteral("%1 [%2–%3]")
      .arg(ms(s.median()), QString::number(s.min(), 'f', 1), QString::number(s.max(), 'f', 1));
}

// The mask keeps the low byte, so the result has two digits for any int: 5 gives "05", -1 gives
// "FF".
QString hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

std::vector<uint8_t> randomImage(int size, quint32 seed) {
  const QByteArray bytes = testing::randomBytes(size, seed);
  return {bytes.begin(), bytes.end()};
}

bool writeImageFile(const QString& path, const std::vector<uint8_t>& image) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size())) == qint64(image.size());
}

bool startBoard(Board& board, const QStringList& options) {
  board.setRecording(false);
  board.setForwardedErrors(true);
  if (board.start(options, QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-sim"))) return true;
  note("%s", qPrintable(board.errorText()));
  return false;
}

std::optional<CliRun> runCliProcess(const QStringList& arguments, int timeoutMs) {
  QProcess cli;
  const auto start = Clock::now();
  cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-cli"), arguments);
  // A failed start, a timeout, a crash and a non-zero status all end here. After a timeout the
  // child still runs; cli's destructor kills it.
  if (!cli.waitForFinished(timeoutMs) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
    note("korvane-cli %s: %s", qPrintable(arguments.join(QLatin1Char(' '))),
         cli.readAllStandardError().trimmed().constData());
    return std::nullopt;
  }
  // Taken before the output is copied out, so that only the child's run is timed.
  const double t = msSince(start);
  return CliRun{t, cli.readAllStandardOutput()};
}

// Returns false so that a bool measure can end with "return bench.fail(...)"; it does not stop the
// bench itself.
bool Bench::fail(const std::string& what) {
  note("FAILED: %s", what.c_str());
  ok_ = false;
  return false;
}

std::optional<double> Bench::rawRead(Board& board, int type, std::vector<uint8_t>& bytes) {
  RawClient client;
  if (!client.open(board.ptyPath().toStdString())) return failed("raw client: " + client.error());
  const auto start = Clock::now();
  if (!client.readAll(type, bytes)) return failed("raw client: " + client.error());
  return msSince(start);
}

std::optional<double> Bench::rawProgramming(Board& board, int type, const std::vector<uint8_t>& image) {
  RawClient client;
  if (!client.open(board.ptyPath().toStdString()) || !client.enableWriting(type))
    return failed("raw client: " + client.error());
  const auto start = Clock::now();
  std::vector<uint8_t> back;
  if (!client.writeAll(type, image) || !client.readAll(type, back)) return failed("raw client: " + client.error());
  // Stops the clock before the comparison, which is host work and no part of the exchange.
  const double t = msSince(start);
  if (back != image) return failed("raw client read back other bytes than it wrote");
  return t;
}

// The medians are in milliseconds, so times 1000 over frames gives µs per frame: 1024 ms for 2048
// frames is 500.0 µs. frames must not be 0. A side without samples shows a dash and leaves ratio
// and verdict open.
void Bench::addComparison(const QString& what, const Samples& prog, const Samples& raw, int frames, double target) {
  Row row;
  row.what = what;
  row.program = prog.empty() ? QStringLiteral("–")
                             : QStringLiteral("%1, %2/frame").arg(spread(prog), us(prog.median() * 1000 / frames));
  row.reference = raw.empty() ? QStringLiteral("–")
                              : QStringLiteral("raw %1, %2/frame").arg(spread(raw), us(raw.median() * 1000 / frames));
  const bool both = !prog.empty() && !raw.empty();
  const double ratio = both ? prog.median() / raw.median() : 0;
  row.ratio = both ? QStringLiteral("%1 ×").arg(ratio, 0, 'f', 2) : QStringLiteral("–");
  row.target = QStringLiteral("≤ %1 ×").arg(target, 0, 'f', 2);
  // Judged on the unrounded ratio: 1.104 prints as 1.10 × and still misses a target of 1.10.
  row.verdict = both ? (ratio <= target ? "met" : "MISSED") : "";
  rows_.push_back(row);
}

void Bench::addPaced(const QString& what, const Samples& prog, const Samples& raw, int exchanges, double target,
                     double extraMs) {
  // The time the line alone needs: 240 exchanges of 40 bits at 9600 baud take 1000 ms, and extraMs
  // comes on top.
  const double limit = exchanges * kBitsPerExchange / 9600.0 * 1000.0 + extraMs;
  auto ofLimit = [&](const Samples& s) { return QStringLiteral("%1 × limit").arg(s.median() / limit, 0, 'f', 3); };
  Row row;
  row.what = QStringLiteral("%1; line limit %2").arg(what, ms(limit));
  row.program = prog.empty() ? QStringLiteral("–") : spread(prog);
  row.reference = raw.empty() ? QStringLiteral("–") : QStringLiteral("raw %1 (%2)").arg(spread(raw), ofLimit(raw));
  row.ratio = prog.empty() ? QStringLiteral("–") : ofLimit(prog);
  row.target = QStringLiteral("≤ %1 × limit").arg(target, 0, 'f', 2);
  // Depends on the program's samples alone, because the limit is computed and not measured; a run
  // without the raw client still gets a verdict.
  row.verdict = prog.empty() ? QString() : prog.median() / limit <= target ? "met" : "MISSED";
  rows_.push_back(row);
}

void Bench::printTable() const {
  std::printf("| measurement | program (median [min–max]) | reference | ratio | target | verdict |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::vector<Row> all = rows_;
  // Kept apart from rows_ until now, so lastRow() cannot return it and setting it again replaces
  // it.
  if (memoryRow_) all.push_back(*memoryRow_);
  // A row's number and what follows it ("7''" is 7 and "''"), from its first word.
  auto key = [](const Row& r) {
    // "5a." becomes 5 and "a". A first word without leading digits gets number 0 and sorts to the
    // front.
    const QString first = r.what.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('.'));
    qsizetype digits = 0;
    while (digits < first.size() && first[digits].isDigit()) ++digits;
    return std::pair{first.left(digits).toInt(), first.mid(digits)};
  };
  // Stable, so rows with the same key, such as the row 18 of each clock, stay in the order they
  // were added.
  std::stable_sort(all.begin(), all.end(), [&](const Row& a, const Row& b) { return key(a) < key(b); });
  for (const Row& r : all)
    std::printf("| %s | %s | %s | %s | %s | %s |\n", qPrintable(r.what), qPrintable(r.program),
                qPrintable(r.reference), qPrintable(r.ratio), qPrintable(r.target), qPrintable(r.verdict));
}

}  // namespace korvane::bench
