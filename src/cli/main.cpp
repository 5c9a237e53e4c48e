// korvane-cli: the programmer from the command line, for scripts and production.
// Standard output carries only the data a command produces (read -, dump, peek, sum);
// messages, mismatch lines, per-port results and progress go to standard error.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/board_job.h"
#include "cli/cli_request.h"
#include "cli/hex_dump.h"
#include "cli/production_run.h"
#include "cli/progress_line.h"
#include "imagefile/checksums.h"
#include "imagefile/image_file.h"
#include "languages/languages.h"
#include "protocol/eeprom_types.h"
#include "protocol/hex.h"
#include "sequencing/messages.h"
#include "version.h"

using namespace korvane;
using namespace korvane::cli;

namespace {

// The text is passed through "%s" because it can hold a file name, and a percent sign in it must
// not be taken as a format. The prefix tells a script's log which program spoke.
void printError(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fprintf(stderr, "korvane-cli: %s\n", bytes.constData());
}

void printLine(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fprintf(stderr, "%s\n", bytes.constData());
}

// A line about a file or a port: its name, then what is said of it.
QString about(const QString& name, const QString& words) {
  return QCoreApplication::translate("korvane-cli", "%1 : %2").arg(name, words);
}

QString stdoutFailed() {
  return QCoreApplication::translate("korvane-cli", "écriture sur la sortie standard impossible");
}

// The flush is part of the test: stdio buffers, so a full disk or a closed pipe may show only when
// the buffer is really written out.
bool writeAll(FILE* out, const std::string& data) {
  return std::fwrite(data.data(), 1, data.size(), out) == data.size() && std::fflush(out) == 0;
}

bool writeChecksums(const std::vector<uint8_t>& bytes) {
  return writeAll(stdout, imagefile::checksumLines(imagefile::checksumsOf(bytes.data(), bytes.size())));
}

// The file's bytes for write, verify and sum --file, byte pairs swapped as --swap-bytes
// asks, or the reason the file cannot be used.
std::optional<std::vector<uint8_t>> loadFile(const Request& request, QString* error) {
  const int32_t size = protocol::chipSize(request.type);
  imagefile::LoadResult loaded;
  if (request.file == QLatin1String("-")) {
    std::string content;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0 && content.size() <= (1u << 20))
      content.append(buffer, n);
    loaded = imagefile::parseImage(content, request.fileFormat(), size);
  } else {
    loaded = imagefile::loadImageFile(QFile::encodeName(request.file).toStdString(), request.fileFormat(), size);
  }
  if (loaded.status != imagefile::LoadStatus::Loaded) {
    *error = about(request.file, QString::fromStdString(loaded.reason));
    return std::nullopt;
  }
  if (request.swapBytes) imagefile::swapBytePairs(loaded.bytes);
  return std::move(loaded.bytes);
}

// SIGINT and SIGTERM: the first asks every job to stop at its next frame or block (the
// event loop learns of it through a pipe), the second ends the program at once.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t signalsSeen = 0;

void onStopSignal(int) {
  signalsSeen = signalsSeen + 1;
  if (signalsSeen > 1) _exit(kExitInterrupted);
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void catchStopSignals() {
  if (::pipe(signalPipe) != 0) return;
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// The command's data, once the board's part has succeeded.
int deliver(const Request& request, const BoardJob& job) {
  switch (request.command) {
    case Command::Read: {
      std::vector<uint8_t> bytes = job.chipBytes();
      if (request.swapBytes) imagefile::swapBytePairs(bytes);
      if (request.file == QLatin1String("-")) {
        if (!writeAll(stdout, imagefile::formatImage(bytes.data(), bytes.size(), request.fileFormat()))) {
          printError(stdoutFailed());
          return kExitUsage;
        }
        return kExitSuccess;
      }
      std::string error;
      if (!imagefile::saveImageFile(QFile::encodeName(request.file).toStdString(), request.fileFormat(), bytes.data(),
                                    bytes.size(), &error)) {
        printError(about(request.file, QString::fromStdString(error)));
        return kExitUsage;
      }
      return kExitSuccess;
    }
    case Command::Dump: {
      const std::vector<uint8_t> bytes = job.chipBytes();
      return writeAll(stdout, hexDump(bytes.data(), bytes.size())) ? kExitSuccess : kExitUsage;
    }
    case Command::Sum: return writeChecksums(job.chipBytes()) ? kExitSuccess : kExitUsage;
    case Command::Detect: {
      const std::string lines = (job.detectedTypes().join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString();
      return writeAll(stdout, lines) ? kExitSuccess : kExitUsage;
    }
    case Command::Peek: {
      const std::string line = protocol::hexByte(*job.readByte()) + "\n";
      return writeAll(stdout, line) ? kExitSuccess : kExitUsage;
    }
    default: return kExitSuccess;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // Qt's own event dispatcher: every reply wakes the event loop once, and the GLib main
  // loop costs more per wake-up than the exchange it serves. Nothing here needs GLib.
  qputenv("QT_NO_GLIB", "1");
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("korvane-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
  languages::install(application);

  const ParsedCommandLine parsed = parseCommandLine(application.arguments());
  if (!parsed.output.isEmpty()) std::fputs(parsed.output.toUtf8().constData(), stdout);
  if (!parsed.error.isEmpty()) printError(parsed.error + QStringLiteral(" (korvane-cli --help)"));
  if (!parsed.request) return parsed.exitStatus;
  const Request& request = *parsed.request;
  if (request.command == Command::Production) {
    catchStopSignals();
    return runProduction(request, signalPipe[0]);
  }

  // Everything is checked before the first frame: the file to program or compare, and
  // the folder a read will be saved in.
  // With -t auto the file is loaded once the board has told the type; the detection
  // changes nothing on the chip.
  std::vector<uint8_t> image;
  const bool takesFile = request.command == Command::Write || request.command == Command::Verify;
  if ((takesFile && !request.autoType) || request.fileOnly()) {
    QString error;
    std::optional<std::vector<uint8_t>> loaded = loadFile(request, &error);
    if (!loaded) {
      printError(error);
      return kExitUsage;
    }
    image = std::move(*loaded);
  }
  if (request.fileOnly()) {
    if (writeChecksums(image)) return kExitSuccess;
    printError(stdoutFailed());
    return kExitUsage;
  }
  if (request.command == Command::Read && request.file != QLatin1String("-")) {
    const QFileInfo target(request.file);
    const QFileInfo folder(target.absolutePath());
    if (target.isDir() || !folder.isDir() || !folder.isWritable()) {
      printError(about(request.file, QCoreApplication::translate("korvane-cli", "impossible d'écrire ce fichier")));
      return kExitUsage;
    }
  }

  catchStopSignals();
  std::vector<std::unique_ptr<BoardJob>> jobs;
  for (const QString& port : request.ports) jobs.push_back(std::make_unique<BoardJob>(request, port, image, loadFile));
  int running = static_cast<int>(jobs.size());
  ProgressLine progress(!request.quiet && ::isatty(STDERR_FILENO));
  QTimer progressTimer;
  QObject::connect(&progressTimer, &QTimer::timeout, [&] {
    progress.show(jobs);
  });
  for (auto& job : jobs) {
    QObject::connect(job.get(), &BoardJob::finished, &application, [&] {
      if (--running == 0) QCoreApplication::quit();
    });
  }
  QSocketNotifier stopRequests(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopRequests, &QSocketNotifier::activated, [&] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
    for (auto& job : jobs) job->cancel();
  });
  if (progress.enabled()) progressTimer.start(ProgressLine::kIntervalMs);
  for (auto& job : jobs) job->start();
  application.exec();
  progressTimer.stop();
  progress.clear();

  int status = kExitSuccess;
  for (const auto& job : jobs) {
    // In gang mode every line starts with its port.
    const auto shown = [&](const QString& line) { printLine(request.gang() ? about(job->device(), line) : line); };
    QStringList lines = job->report();
    // In gang mode the failure itself ends the port's summary line.
    if (request.gang() && job->exitStatus() > kExitMismatch && !lines.isEmpty()) lines.removeLast();
    for (const QString& line : lines) shown(line);
    int jobStatus = job->exitStatus();
    if (jobStatus == kExitSuccess) jobStatus = deliver(request, *job);
    if (request.gang())
      shown(jobStatus == job->exitStatus() ? job->summary() : QCoreApplication::translate("korvane-cli", "échec"));
    else if (jobStatus == kExitSuccess && (request.command == Command::Write && request.verify))
      printLine(QString::fromStdString(sequencing::text::translated(sequencing::text::kVerifySucceeded)));
    else if (jobStatus == kExitMismatch)
      printLine(job->summary());
    status = std::max(status, jobStatus);
  }
  return status;
}
