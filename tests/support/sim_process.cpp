/*
 * Runs a board program as a child process and learns about it in two ways: its first stdout line
 * gives the pseudo-terminal, and the files it writes in a private temporary folder give the frames
 * and the chip image. start() ends any earlier board first, so one object can run several in turn.
 * frames() and chip() read the files afresh on each call, so they work during a run and after
 * stop(), until the next start() removes the files.
 */
#include "support/sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/event_pump.h"

namespace korvane::testing {

QString SimProcess::defaultExecutable() {
  // The tests' environment names the folder of the built programs; the folder compiled
  // in serves when a test is started by hand.
  QString dir = qEnvironmentVariable("KORVANE_BIN_DIR");
  if (dir.isEmpty()) dir = QStringLiteral(KORVANE_BIN_DIR);
  return dir + QStringLiteral("/korvane-sim");
}

QString SimProcess::logPath() const { return dir_.filePath(QStringLiteral("frames.jsonl")); }

QString SimProcess::dumpPath() const { return dir_.filePath(QStringLiteral("chip.bin")); }

bool SimProcess::start(const QStringList& options, const QString& executable) {
  stop();
  pty_.clear();
  error_.clear();
  if (recording_ && !dir_.isValid()) {
    error_ = QStringLiteral("no temporary folder: %1").arg(dir_.errorString());
    return false;
  }
  // Done even with recording off, or frames() and chip() would show the previous run.
  if (dir_.isValid()) {
    QFile::remove(logPath());
    QFile::remove(dumpPath());
  }

  QStringList arguments = options;
  if (recording_) arguments << QStringLiteral("--log") << logPath() << QStringLiteral("--dump") << dumpPath();
  process_.setProcessChannelMode(forwardedErrors_ ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
  process_.start(executable, arguments);
  if (!process_.waitForStarted(10000)) {
    error_ = QStringLiteral("%1 did not start: %2").arg(executable, process_.errorString());
    return false;
  }

  // The board's first line on stdout names the slave side of its pseudo-terminal.
  const QDeadlineTimer deadline(10000);
  while (!process_.canReadLine()) {
    if (process_.state() == QProcess::NotRunning || deadline.hasExpired() ||
        !process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
      // The wait also fails when the board exits, but a complete line it printed before that still
      // counts.
      if (process_.canReadLine()) break;
      // Gives an exiting board a second to finish, so that its exit code can be reported; one
      // still running is reported as -1.
      process_.waitForFinished(1000);
      error_ = QStringLiteral("%1 announced no pseudo-terminal (exit code %2): %3")
                   .arg(executable)
                   .arg(process_.state() == QProcess::NotRunning ? process_.exitCode() : -1)
                   .arg(QString::fromLocal8Bit(process_.readAllStandardError()).trimmed());
      stop();
      return false;
    }
  }
  const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
  if (!line.startsWith(QLatin1String("PTY "))) {
    error_ = QStringLiteral("unexpected first line from %1: %2").arg(executable, line);
    stop();
    return false;
  }
  // Drops the four characters of the prefix: "PTY /dev/pts/5" becomes "/dev/pts/5".
  pty_ = line.mid(4);
  return true;
}

void SimProcess::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

SimProcess::~SimProcess() { stop(); }

bool SimProcess::running() const { return process_.state() != QProcess::NotRunning; }

std::vector<LoggedFrame> SimProcess::frames() const {
  std::vector<LoggedFrame> frames;
  QFile file(logPath());
  if (!file.open(QIODevice::ReadOnly)) return frames;
  // Cuts after the last newline: "a\nb\nc" keeps "a\nb\n". With no newline, lastIndexOf() gives -1
  // and nothing is kept.
  const QByteArray all = file.readAll();
  // Only whole lines: the board may be writing the next one right now.
  const QList<QByteArray> lines = all.left(all.lastIndexOf('\n') + 1).split('\n');
  for (const QByteArray& line : lines) {
    if (line.trimmed().isEmpty()) continue;
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    LoggedFrame f;
    f.n = o.value(QLatin1String("n")).toInt();
    f.frame = QByteArray::fromHex(o.value(QLatin1String("frame")).toString().toLatin1());
    f.op = o.value(QLatin1String("op")).toString();
    f.type = o.value(QLatin1String("type")).toInt(0);
    // The -1 default keeps an absent address apart from address 0.
    f.addr = o.value(QLatin1String("addr")).toInt(-1);
    f.data = o.value(QLatin1String("data")).toInt(-1);
    const QJsonValue reply = o.value(QLatin1String("reply"));
    // The log holds the reply as hexadecimal text, so "1f" becomes 31; a null or missing member
    // leaves the optional empty.
    if (reply.isString()) f.reply = reply.toString().toInt(nullptr, 16);
    f.json = o;
    frames.push_back(f);
  }
  return frames;
}

QByteArray SimProcess::chip() const {
  QFile file(dumpPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool SimProcess::waitForFrames(int count, int timeoutMs) const {
  // Parses the whole log again on each check. A negative count would turn into a huge size_t and
  // never be reached.
  const auto enough = [&] { return frames().size() >= static_cast<size_t>(count); };
  // Keep the caller's event loop turning: a serial port written from it may not have
  // sent its frame yet.
  if (QCoreApplication::instance()) return waitUntil(enough, timeoutMs);
  return waitWithoutEvents(enough, timeoutMs, 5000);
}

}  // namespace korvane::testing
