/*
 * Programs a lot of chips described by a job file, on one or several boards at once, or prints the
 * lot's journal. Each board goes round its own loop, driven by Qt events: it waits for a chip (by
 * detection, by the terminal's Enter, or not at all with a count), takes numbers from the journal,
 * writes and reads back the image built from them, then records the result. The station owns the
 * boards and what they share: journal, terminal input and the news that a range has run out.
 * Numbers are taken before the write starts, and the run ends once the last board is done.
 */
#include "cli/production_run.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/board_job.h"
#include "imagefile/checksums.h"
#include "production/chip_image.h"
#include "production/job_file.h"
#include "production/journal.h"
#include "production/outcomes.h"
#include "sequencing/messages.h"

namespace korvane::cli {

namespace {

using production::Field;
using production::Journal;
using production::ProductionJob;
using sequencing::JobFailure;
using sequencing::JobStatus;

// How long an empty socket, or a chip still in it, is left before the next detection.
constexpr int kDetectEveryMs = 250;

// The text arrives through a variable, where the translation tools cannot find it, so callers wrap
// each literal in QT_TRANSLATE_NOOP with this same context.
QString said(const char* source) { return QCoreApplication::translate("korvane-cli", source); }

void printLine(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fprintf(stderr, "%s\n", bytes.constData());
  std::fflush(stderr);
}

void printError(const QString& text) { printLine(QStringLiteral("korvane-cli: ") + text); }

QString hexOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()).toUpper(); }

QString sha256Of(const std::vector<uint8_t>& bytes) {
  return hexOf(QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), QCryptographicHash::Sha256));
}

// "serie 1000, mac 00:11:22:00:00:00": each field's number as the job file writes it.
QString numbersText(const ProductionJob& job, const std::vector<uint64_t>& values) {
  QStringList parts;
  // Stops at the shorter of the two lists, so a value without a field, or a field without a value,
  // is left out.
  for (size_t i = 0; i < job.fields.size() && i < values.size(); ++i)
    parts << QStringLiteral("%1 %2").arg(job.fields[i].name, job.fields[i].show(values[i]));
  return parts.join(QStringLiteral(", "));
}

// The lot's rows on standard output, as a table or as CSV: the same words in every
// language (they are data).
int printJournal(const ProductionJob& job, Journal& journal, bool csv) {
  QString why;
  const std::optional<std::vector<production::JournalRow>> rows = journal.rows(&why);
  if (!rows) {
    printError(why);
    return kExitBoard;
  }
  QStringList header{"id", "started_at", "ended_at", "station", "port", "lot", "chip_type"};
  for (const Field& f : job.fields) header << f.name;
  header << QStringList{"image_sha256", "read_crc32", "result", "detail", "backup", "duration_ms"};
  std::vector<QStringList> table{header};
  for (const production::JournalRow& r : *rows) {
    QStringList line{QString::number(r.id), r.startedAt, r.endedAt, r.station, r.port, r.lot, r.chipType};
    // A row must hold one entry per field of the job, in the same order; an entry without a number
    // gives an empty cell, which keeps the later columns in place.
    for (size_t i = 0; i < job.fields.size(); ++i)
      line << (r.values[i] ? job.fields[i].show(*r.values[i]) : QString());
    line << r.imageSha256 << r.readCrc32 << r.result << r.detail << r.backup
         << (r.durationMs ? QString::number(*r.durationMs) : QString());
    table.push_back(line);
  }
  QString out;
  if (csv) {
    for (const QStringList& line : table) {
      QStringList cells;
      for (QString cell : line) {
        // A cell holding a comma, a quote or a newline is quoted and its own quotes doubled: a"b
        // becomes "a""b".
        if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n')))
          cell = QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        cells << cell;
      }
      out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
  } else {
    // Each column is as wide as its longest cell, header included, plus two spaces: a longest cell
    // of 7 gives 9. The last column is not padded, so lines have no trailing blanks from it.
    std::vector<qsizetype> widths(size_t(header.size()), 0);
    for (const QStringList& line : table)
      for (qsizetype c = 0; c < line.size(); ++c) widths[size_t(c)] = std::max(widths[size_t(c)], line[c].size());
    for (const QStringList& line : table) {
      QString text;
      for (qsizetype c = 0; c < line.size(); ++c)
        text += c + 1 == line.size() ? line[c] : line[c].leftJustified(widths[size_t(c)] + 2);
      out += text + QLatin1Char('\n');
    }
  }
  const QByteArray bytes = out.toUtf8();
  // The flush is part of the test: fwrite may only fill the buffer, and a full disk or closed pipe
  // then shows up at the flush.
  if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || std::fflush(stdout) != 0) {
    printError(said(QT_TRANSLATE_NOOP("korvane-cli", "écriture sur la sortie standard impossible")));
    return kExitUsage;
  }
  return kExitSuccess;
}

// Boards and station call each other: the board is declared first because the station's inline
// methods use it, and the board's methods are defined after the station for the same reason.
class Station;

// A streamed write stopped because the chip never went busy, or stayed busy: a bad chip
// (a cell that does not change, a protected chip), not a failing board.
// One board's loop.
class Board : public QObject {
 public:
  // Detecting also covers the pause between two looks at an empty socket. Removing repeats
  // detections until the socket is empty, and Done is final.
  enum class Stage { Waiting, Detecting, AwaitingEnter, Writing, Removing, Done };

  Board(Station& station, const Request& request, const QString& port);
  void start();
  // Ctrl-C: the write under way is interrupted (the chip left write-disabled). Without
  // interrupting, the board ends once its chip is done (the range is used up).
  void stop(bool interrupt = true);
  bool detects() const { return detects_; }
  // The terminal's Enter came: the chip is in.
  void chipInserted() { takeAndWrite(); }

  Stage stage() const { return stage_; }
  const QString& port() const { return line_.device(); }
  int status() const { return status_; }
  int programmed() const { return programmed_; }
  int failed() const { return failed_; }

 private:
  void next();
  void detect();
  void detected();
  void takeAndWrite();
  void written();
  void jobEnded();
  void end(int status = kExitSuccess, const QString& why = {});
  void say(const QString& line) const;

  Station& station_;
  const Request& request_;
  // One session serves every chip of this board: it is opened once in start(), runs one job at a
  // time and is closed in end().
  BoardJob line_;
  Stage stage_ = Stage::Waiting;
  // Can go from true to false during the run, when the board turns out not to see its socket; it
  // is not set back.
  bool detects_;
  // Once set it stays set; the steps that would begin another detection or chip test it first.
  bool stopping_ = false;
  bool otherChipSaid_ = false;
  int status_ = kExitSuccess;
  int programmed_ = 0;
  int failed_ = 0;
  // Chips for which numbers were taken, failed ones included; this is what --count is compared
  // with.
  int chips_ = 0;
  // Set by takeAndWrite() before the stage becomes Writing, so written() can rely on it.
  std::optional<production::Taken> taken_;
  QElapsedTimer chipClock_;
  QTimer pause_;
};

// The whole run: the job, the journal, the boards, the terminal.
class Station : public QObject {
 public:
  Station(const Request& request, const ProductionJob& job, Journal& journal)
      : request_(request), job_(job), journal_(journal) {
    for (const QString& port : request.ports) boards_.push_back(std::make_unique<Board>(*this, request, port));
  }

  const ProductionJob& job() const { return job_; }
  Journal& journal() { return journal_; }
  bool rangeUsedUp() const { return !usedUp_.isEmpty(); }
  // The first field to run out is announced and stops all boards, without interrupting a write
  // under way: that chip already has its numbers. The calling board is stopped here as well, and
  // its own end() afterwards changes nothing.
  void usedUp(const QString& field) {
    if (!usedUp_.isEmpty()) return;
    usedUp_ = field;
    printLine(said(QT_TRANSLATE_NOOP("korvane-cli", "la plage de [%1] est épuisée : plus aucun numéro n'est pris")).arg(field));
    for (auto& board : boards_) board->stop(false);
  }

  void start(int stopFd) {
    stopRequests_ = std::make_unique<QSocketNotifier>(stopFd, QSocketNotifier::Read);
    QObject::connect(stopRequests_.get(), &QSocketNotifier::activated, this, [this, stopFd] {
      char byte;
      // The byte must be taken out of the pipe, or the notifier would fire again and again.
      [[maybe_unused]] const ssize_t n = ::read(stopFd, &byte, 1);
      stop();
    });
    for (auto& board : boards_) board->start();
  }

  void stop() {
    stopped_ = true;
    for (auto& board : boards_) board->stop();
  }

  // A board waits for the terminal's Enter: once every board that is still running
  // waits for it, the question is asked once for all of them.
  void boardWaiting() {
    // Boards that detect do not hold the question back. With two boards that need Enter, the first
    // to wait returns here while the second is still writing; the second asks for both when it
    // comes to wait.
    for (auto& board : boards_)
      if (!board->detects() && board->stage() != Board::Stage::AwaitingEnter && board->stage() != Board::Stage::Done)
        return;
    // Reached from boardEnded() when the boards still running all detect: there is nothing to ask.
    if (std::none_of(boards_.begin(), boards_.end(), [](auto& b) { return b->stage() == Board::Stage::AwaitingEnter; }))
      return;
    if (!asked_) {
      printLine(said(QT_TRANSLATE_NOOP("korvane-cli", "insérez la puce suivante puis Entrée")));
      asked_ = true;
    }
    readTerminal();
  }

  void boardEnded() {
    for (auto& board : boards_)
      if (board->stage() != Board::Stage::Done) {
        // The board that has just ended may have been the one holding the question back.
        boardWaiting();
        return;
      }
    QCoreApplication::quit();
  }

  // The highest status wins: one board at 1 (mismatch) and another at 3 (board failure) give 3.
  int status() const {
    int status = kExitSuccess;
    for (const auto& board : boards_) status = std::max(status, board->status());
    return status;
  }

  // How many chips were programmed, how many failed, and each field's next number.
  void summary() {
    int programmed = 0, failed = 0;
    for (const auto& board : boards_) {
      programmed += board->programmed();
      failed += board->failed();
    }
    printLine(said(QT_TRANSLATE_NOOP("korvane-cli", "%1 puce(s) programmée(s), %2 en échec")).arg(programmed).arg(failed));
    QString why;
    const std::optional<std::vector<std::optional<uint64_t>>> next = journal_.nextNumbers(&why);
    // A journal that cannot be read here is reported but leaves the exit status alone, which comes
    // from the boards.
    if (!next) {
      printError(why);
      return;
    }
    for (size_t i = 0; i < job_.fields.size(); ++i) {
      const Field& f = job_.fields[i];
      printLine((*next)[i] ? said(QT_TRANSLATE_NOOP("korvane-cli", "prochain numéro de [%1] : %2")).arg(f.name, f.show(*(*next)[i]))
                           : said(QT_TRANSLATE_NOOP("korvane-cli", "[%1] : plage épuisée")).arg(f.name));
    }
  }

 private:
  // A line of the terminal is an Enter for every waiting board; its end stops the run.
  void readTerminal() {
    // Input already received is used before more is read: with two newlines in the buffer, the
    // first releases the boards now and the second answers the next question.
    const qsizetype newline = typed_.indexOf('\n');
    if (newline >= 0) {
      typed_.remove(0, newline + 1);
      // The round is closed before the boards are released, so that the next wait asks its
      // question anew.
      asked_ = false;
      if (terminal_) terminal_->setEnabled(false);
      for (auto& board : boards_)
        if (board->stage() == Board::Stage::AwaitingEnter) board->chipInserted();
      return;
    }
    // Tested after the newline, so complete lines received before the end still count. Text
    // without a newline does not: "abc" followed by the end stops the run.
    if (terminalEnded_) {
      stop();
      return;
    }
    // Created at the first wait for Enter: a run whose boards all detect, or that has a count,
    // leaves standard input unread.
    if (!terminal_) {
      terminal_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
      QObject::connect(terminal_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A read may bring part of a line or several lines, hence the buffer. Zero (end of input)
        // and an error both end the terminal.
        if (n > 0)
          typed_.append(buffer, qsizetype(n));
        else {
          terminalEnded_ = true;
          terminal_->setEnabled(false);
        }
        // Goes back through the check on all boards rather than straight to the buffer, since the
        // boards' stages decide whether an Enter can be used.
        boardWaiting();
      });
    }
    terminal_->setEnabled(!terminalEnded_);
  }

  const Request& request_;
  const ProductionJob& job_;
  Journal& journal_;
  std::vector<std::unique_ptr<Board>> boards_;
  std::unique_ptr<QSocketNotifier> stopRequests_;
  std::unique_ptr<QSocketNotifier> terminal_;
  QByteArray typed_;
  bool terminalEnded_ = false;
  bool asked_ = false;
  bool stopped_ = false;
  QString usedUp_;
};

// The session gets an empty image because each chip has its own, set in takeAndWrite(). Detection
// is off with --compat, which rules out the board's extension, and with a count, where chips
// follow one another without waiting.
Board::Board(Station& station, const Request& request, const QString& port)
    : station_(station), request_(request), line_(request, port, {}), detects_(!request.compat && request.count == 0) {
  pause_.setSingleShot(true);
  QObject::connect(&pause_, &QTimer::timeout, this, [this] { detect(); });
  QObject::connect(&line_, &BoardJob::finished, this, [this] { jobEnded(); });
}

// Both values go into one arg() call, so a percent sign and digit inside the line are not taken
// for a placeholder.
void Board::say(const QString& line) const { printLine(said(QT_TRANSLATE_NOOP("korvane-cli", "%1 : %2")).arg(port(), line)); }

void Board::start() {
  if (!line_.openForJobs()) return end(kExitBoard, line_.report().isEmpty() ? QString() : line_.report().last());
  next();
}

void Board::stop(bool interrupt) {
  stopping_ = true;
  if (stage_ == Stage::Done) return;
  // No job is running in these two cases, so there is nothing to cancel and no finished signal to
  // wait for. A board not yet started passes through with only the flag set, and ends at its first
  // next().
  if (pause_.isActive() || stage_ == Stage::AwaitingEnter) return end();
  // A detection changes nothing: it may always stop.
  if (stage_ == Stage::Detecting || stage_ == Stage::Removing || (stage_ == Stage::Writing && interrupt))
    line_.cancel();
}

void Board::next() {
  // With --count 5 the board ends after its fifth chip, whether the chips passed or were bad.
  if (stopping_ || station_.rangeUsedUp() || (request_.count > 0 && chips_ >= request_.count)) return end();
  if (request_.count > 0) return takeAndWrite();
  if (detects_) {
    stage_ = Stage::Waiting;
    return detect();
  }
  stage_ = Stage::AwaitingEnter;
  station_.boardWaiting();
}

void Board::detect() {
  if (stopping_) return end();
  // Removing is kept, because detected() reads the same answer differently there: it looks for an
  // empty socket, not for a chip to write.
  if (stage_ != Stage::Removing) stage_ = Stage::Detecting;
  sequencing::JobRequest job = line_.jobRequest();
  job.kind = sequencing::JobKind::Detect;
  job.image.clear();
  line_.runJob(job);
}

void Board::takeAndWrite() {
  if (stopping_ || station_.rangeUsedUp()) return end();
  const ProductionJob& job = station_.job();
  chipClock_.start();
  // The journal chooses the values and calls back for the hash of the image they give. The image
  // is built a second time for the write below, so the same job and values must give the same
  // bytes.
  const production::TakeResult result =
      station_.journal().take(port(), [&job](const std::vector<uint64_t>& values) {
        return sha256Of(production::chipImage(job, values));
      });
  // A range that has run out is a normal end with status 0; a journal that cannot give numbers is
  // a failure.
  if (!result.usedUp.isEmpty()) {
    station_.usedUp(result.usedUp);
    return end();
  }
  if (!result.taken) return end(kExitBoard, result.error);
  taken_ = result.taken;
  ++chips_;
  stage_ = Stage::Writing;
  sequencing::JobRequest write = line_.jobRequest();
  write.kind = sequencing::JobKind::Write;
  write.part = job.part;
  // Every address of every chip, whatever it held before, then the whole read-back.
  write.plan = sequencing::WritePlan::Whole;
  // Set whatever the request says: written() takes the row's read_crc32 from the bytes read back.
  write.verify = true;
  write.image = production::chipImage(job, taken_->values);
  line_.runJob(write);
}

// The stage tells which job has finished; a signal arriving in any other stage, such as Done, is
// ignored.
void Board::jobEnded() {
  if (stage_ == Stage::Writing) return written();
  if (stage_ == Stage::Detecting || stage_ == Stage::Removing) return detected();
}

void Board::detected() {
  const std::optional<sequencing::JobOutcome>& outcome = line_.outcome();
  if (stopping_ || !outcome || outcome->status == JobStatus::Cancelled) return end();
  const ProductionJob& job = station_.job();
  const production::Socket socket = production::socketOf(*outcome, job.part);
  if (socket == production::Socket::Unseen) {
    // A board without the extension cannot see its socket: the terminal says when.
    detects_ = false;
    // Detection is now off, so next() leads to the wait for Enter.
    if (stage_ == Stage::Removing) return next();
    stage_ = Stage::AwaitingEnter;
    return station_.boardWaiting();
  }
  const bool empty = socket == production::Socket::Empty;
  // With an empty report the index is -1, for which value() gives an empty string, and end() then
  // prints no reason.
  if (socket == production::Socket::BoardFailed) return end(kExitBoard, line_.report().value(line_.report().size() - 1));
  if (stage_ == Stage::Removing) {
    // The chip is still in: look again in 250 ms. Only an empty socket leads on to the next chip.
    if (!empty) return pause_.start(kDetectEveryMs);
    otherChipSaid_ = false;
    return next();
  }
  if (empty) return pause_.start(kDetectEveryMs);
  if (socket == production::Socket::LotChip) return takeAndWrite();
  // Another chip: said once, then left alone until it is taken out.
  if (!otherChipSaid_)
    say(said(QT_TRANSLATE_NOOP("korvane-cli", "une autre puce que celle du lot (%1) : %2 ; retirez-la"))
            .arg(QString::fromStdString(job.part.name()),
                 outcome->detection ? QString::fromStdString(sequencing::text::describeDetection(*outcome->detection))
                                    : line_.report().value(line_.report().size() - 1)));
  otherChipSaid_ = true;
  stage_ = Stage::Removing;
  pause_.start(kDetectEveryMs);
}

void Board::written() {
  const sequencing::JobOutcome outcome = line_.outcome().value_or(sequencing::JobOutcome{});
  production::ChipRecord record;
  record.durationMs = chipClock_.elapsed();
  record.backup = QString::fromStdString(outcome.backupPath);
  // In these two outcomes the chip's bytes were read back; in the others read_crc32 stays empty.
  const bool readBack = outcome.status == JobStatus::Done || outcome.failure == JobFailure::Mismatch;
  if (readBack) {
    const std::vector<uint8_t> chip = line_.chipBytes();
    // Eight upper-case digits with leading zeros: 0x1A2B is recorded as 00001A2B.
    record.readCrc32 = QStringLiteral("%1").arg(imagefile::checksumsOf(chip.data(), chip.size()).crc32, 8, 16, QLatin1Char('0')).toUpper();
  }
  const production::ChipEnd chipEnd = production::chipEndOf(outcome);
  record.result = production::resultOf(chipEnd);
  int status = kExitSuccess;
  QString line;
  if (chipEnd == production::ChipEnd::Programmed) {
    line = said(QT_TRANSLATE_NOOP("korvane-cli", "programmée"));
    ++programmed_;
  } else {
    ++failed_;
    record.detail = chipEnd == production::ChipEnd::VerifyFailed || line_.report().isEmpty() ? line_.summary()
                                                                                              : line_.report().last();
    // The status chosen here also decides what follows: a mismatch lets the board go on, an
    // interruption or a board failure ends it.
    switch (chipEnd) {
      case production::ChipEnd::Interrupted: status = kExitInterrupted; break;
      // A chip that differs, or would not take its bytes: one bad chip, the board goes on.
      case production::ChipEnd::VerifyFailed:
      case production::ChipEnd::ChipFailed: status = kExitMismatch; break;
      default: status = kExitBoard; break;
    }
    line = said(QT_TRANSLATE_NOOP("korvane-cli", "échec : %1")).arg(record.detail);
  }
  say(said(QT_TRANSLATE_NOOP("korvane-cli", "%1 : %2")).arg(numbersText(station_.job(), taken_->values), line));
  QString why;
  // The result is recorded before another chip is begun; if the journal refuses it, this board
  // takes no more numbers.
  if (!station_.journal().record(taken_->row, record, &why)) return end(kExitBoard, why);
  status_ = std::max(status_, status);
  // A chip that failed is one bad chip; a board that failed is done.
  if (status == kExitBoard || status == kExitInterrupted) return end();
  // The chip just written is still a chip of the lot: without waiting for its removal, the next
  // detection would take new numbers and write it again.
  if (request_.count == 0 && detects_) {
    stage_ = Stage::Removing;
    return detect();
  }
  next();
}

void Board::end(int status, const QString& why) {
  if (!why.isEmpty()) say(why);
  status_ = std::max(status_, status);
  // May be called twice, for instance when a range runs out. A repeated success does nothing; a
  // repeated failure can still raise the status, but the station is not told again.
  if (stage_ == Stage::Done && status == kExitSuccess) return;
  const bool wasDone = stage_ == Stage::Done;
  stage_ = Stage::Done;
  pause_.stop();
  line_.close();
  // Queued because a board can end inside Station::start(), before the event loop runs, when
  // quit() would have no effect; it also lets loops over the boards finish first.
  if (!wasDone) QMetaObject::invokeMethod(this, [this] { station_.boardEnded(); }, Qt::QueuedConnection);
}

}  // namespace

int runProduction(const Request& request, int stopFd) {
  const production::JobFileResult read = production::readJobFile(request.file);
  if (!read.job) {
    printError(read.refusal);
    return kExitUsage;
  }
  const ProductionJob& job = *read.job;
  Journal journal(job);
  QString why;
  // The journal is opened before any board, and --journal returns below without touching a port.
  if (!journal.open(&why)) {
    printError(why);
    return kExitUsage;
  }
  if (request.journal) return printJournal(job, journal, request.csv);
  if (!request.backupFolder.isEmpty() && !QFileInfo(request.backupFolder).isDir()) {
    printError(said(QT_TRANSLATE_NOOP("korvane-cli", "%1 : %2")).arg(request.backupFolder, said(QT_TRANSLATE_NOOP("korvane-cli", "ce dossier n'existe pas"))));
    return kExitUsage;
  }
  // The boards' sessions start with the lot's chip type.
  Request boards = request;
  boards.type = job.part.type;
  boards.org16 = job.part.org16;
  Station station(boards, job, journal);
  station.start(stopFd);
  // Returns when the last board has ended, even if none could be opened, since their endings are
  // queued for this loop.
  QCoreApplication::exec();
  station.summary();
  return station.status();
}

}  // namespace korvane::cli
