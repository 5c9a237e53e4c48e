// What every measure of korvane-bench shares: the clock and the notes on standard error,
// the samples and their medians, the boards (korvane-sim started from the bench's own
// folder), the raw client's timed read and programming, korvane-cli run as its own
// process, and the result table the rows go to.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_process.h"

namespace korvane::bench {

using Clock = std::chrono::steady_clock;

constexpr int kType9386 = 4;
constexpr double kBitsPerExchange = 40;  // 3 frame bytes + 1 reply byte, 10 bits each
// How often the bench's waits wake to look at their deadline: seldom, so that the timer
// costs the timed runs next to nothing.
constexpr int kWakeEveryMs = 250;

double msSince(Clock::time_point start);

void note(const char* format, auto... args) {
  std::fprintf(stderr, format, args...);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

struct Samples {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  bool empty() const { return values.empty(); }
  double median() const;
  double min() const;
  double max() const;
};

QString ms(double v);
QString us(double v);
// "median [min–max]" in milliseconds.
QString spread(const Samples& s);

QString hex2(int v);
std::vector<uint8_t> randomImage(int size, quint32 seed);
bool writeImageFile(const QString& path, const std::vector<uint8_t>& image);

// korvane-sim as a child process.
using Board = testing::SimProcess;

// Starts korvane-sim from the bench's own folder. No frame log and no dump: the board
// then does no file I/O per frame, and what is timed is the exchange itself. Its
// complaints go to our standard error.
bool startBoard(Board& board, const QStringList& options);

// The whole korvane-cli process from the bench's own folder, start-up included: its
// time until it has ended and its standard output; none (its standard error noted)
// unless it ended with status 0.
struct CliRun {
  double ms = 0;
  QByteArray output;
};
std::optional<CliRun> runCliProcess(const QStringList& arguments, int timeoutMs = 60000);

struct Options {
  int runs = 7;
  int slowRuns = 3;
  QString only;
  QString side = QStringLiteral("both");
};

// One row of the result table.
struct Row {
  QString what;
  QString program;
  QString reference;
  QString ratio;
  QString target;
  QString verdict;
};

// The run's options, the rows measured so far and whether every check held.
class Bench {
 public:
  explicit Bench(const Options& options) : options_(options) {}

  const Options& options() const { return options_; }
  bool wants(const QString& section) const { return options_.only.isEmpty() || options_.only == section; }
  bool runProgram() const { return options_.side != QLatin1String("raw"); }
  bool runRaw() const { return options_.side != QLatin1String("program"); }

  // A failed check: noted, and the bench ends with status 1.
  bool fail(const std::string& what);
  bool fail(const char* what) { return fail(std::string(what)); }
  // The same, as the none of any optional result.
  std::nullopt_t failed(const std::string& what) {
    fail(what);
    return std::nullopt;
  }
  bool ok() const { return ok_; }

  // The raw client's whole-memory read: milliseconds from the first frame to the last
  // byte (opening the port is not counted).
  std::optional<double> rawRead(Board& board, int type, std::vector<uint8_t>& bytes);
  // The raw client's EWEN (untimed), then its WRITE of every byte and READ of every
  // address; milliseconds, the read-back checked.
  std::optional<double> rawProgramming(Board& board, int type, const std::vector<uint8_t>& image);

  void addRow(const Row& row) { rows_.push_back(row); }
  // The last row added, for the information rows that drop its target.
  Row& lastRow() { return rows_.back(); }
  void setMemoryRow(const Row& row) { memoryRow_ = row; }

  // The program's median against the raw client's, per frame beside each.
  void addComparison(const QString& what, const Samples& prog, const Samples& raw, int frames,
                     double target = 1.10);
  // A paced row: the program's median against the line's limit (exchanges of 40 bits at
  // 9600 baud), the raw client's beside it.
  // extraMs: what the chip itself takes beyond the line (write cycles).
  void addPaced(const QString& what, const Samples& prog, const Samples& raw, int exchanges, double target = 1.03,
                double extraMs = 0);

  // The rows by their number ("2." before "10.", "7." before "7'." before "7''."), as
  // one markdown table.
  void printTable() const;

 private:
  Options options_;
  std::vector<Row> rows_;
  std::optional<Row> memoryRow_;
  bool ok_ = true;
};

}  // namespace korvane::bench
