// The rig of korvane-cli's tests: korvane-cli run as a separate process against
// korvane-sim boards (or korvane-avr-board) on pseudo-terminals, with what the tests
// expect the boards to log and the helpers that read those logs.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "imagefile/checksums.h"
#include "support/sim_process.h"
#include "support/test_files.h"

namespace korvane::testing::cli {

// Chip types by index, as -t and the board's --type name them.
inline int chipSize(int type) { return 128 << type; }
inline QString chipName(int type) { return QString::number(9346 + 10 * type); }

inline QString binDir() {
  QString dir = qEnvironmentVariable("KORVANE_BIN_DIR");
  if (dir.isEmpty()) dir = QFileInfo(SimProcess::defaultExecutable()).absolutePath();
  return dir;
}

// The bytes with each pair exchanged: 0 and 1, 2 and 3, ...
inline QByteArray swapped(QByteArray bytes) {
  for (int i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// What sum prints for these bytes.
inline QByteArray checksumText(const QByteArray& bytes) {
  using namespace korvane::imagefile;
  return QByteArray::fromStdString(checksumLines(
      checksumsOf(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()))));
}

inline QString hex2(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }
inline QString hex3(int value) { return QStringLiteral("%1").arg(value, 3, 16, QLatin1Char('0')).toUpper(); }

// A logged frame as "OP", "OP AAA" or "OP AAA=DD" (hexadecimal).
inline QString describe(const LoggedFrame& f) {
  QString text = f.op;
  if (f.addr >= 0) text += QLatin1Char(' ') + hex3(f.addr);
  if (f.data >= 0) text += QLatin1Char('=') + hex2(f.data);
  return text;
}

inline QStringList describeAll(const std::vector<LoggedFrame>& frames) {
  QStringList list;
  for (const LoggedFrame& f : frames) list << describe(f);
  return list;
}

inline QStringList opsOf(const std::vector<LoggedFrame>& frames) {
  QStringList list;
  for (const LoggedFrame& f : frames) list << f.op;
  return list;
}

inline int unanswered(const std::vector<LoggedFrame>& frames) {
  return int(std::count_if(frames.begin(), frames.end(), [](const LoggedFrame& f) { return !f.reply; }));
}

// "EWEN WRITE*4 EWDS" -> {"EWEN", "WRITE", "WRITE", "WRITE", "WRITE", "EWDS"}.
inline QStringList expandOps(const QString& text) {
  QStringList ops;
  for (const QString& item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QStringList parts = item.split(QLatin1Char('*'));
    const int count = parts.size() > 1 ? parts[1].toInt() : 1;
    for (int i = 0; i < count; ++i) ops << parts[0];
  }
  return ops;
}

inline QStringList readFrames(int size) {
  QStringList list;
  for (int a = 0; a < size; ++a) list << QStringLiteral("READ ") + hex3(a);
  return list;
}

inline QStringList writeFrames(const QByteArray& image) {
  QStringList list;
  for (int a = 0; a < image.size(); ++a) list << QStringLiteral("WRITE %1=%2").arg(hex3(a), hex2(uint8_t(image[a])));
  return list;
}

// What a board receives for a command that runs to its end: command is the command's
// name and arguments as given to korvane-cli, options before the name passed over.
inline QStringList expectedFrames(QStringList command, int type, const QByteArray& image) {
  while (command.value(0).startsWith(QLatin1Char('-'))) command.removeFirst();
  const QString name = command.value(0);
  const int size = chipSize(type);
  auto number = [&](int i) { return command.value(i).toInt(nullptr, 16); };
  if (name == QLatin1String("read") || name == QLatin1String("verify") || name == QLatin1String("blank") ||
      name == QLatin1String("dump") || name == QLatin1String("sum"))
    return readFrames(size);
  if (name == QLatin1String("write"))
    return QStringList{QStringLiteral("EWEN")} + writeFrames(image) + QStringList{QStringLiteral("EWDS")} +
           (command.contains(QStringLiteral("--no-verify")) ? QStringList{} : readFrames(size));
  if (name == QLatin1String("erase")) return {QStringLiteral("EWEN"), QStringLiteral("ERAL"), QStringLiteral("EWDS")};
  if (name == QLatin1String("fill"))
    return {QStringLiteral("EWEN"), QStringLiteral("WRAL=") + hex2(number(1)), QStringLiteral("EWDS")};
  if (name == QLatin1String("peek")) return {QStringLiteral("READ ") + hex3(number(1))};
  if (name == QLatin1String("poke"))
    return {QStringLiteral("EWEN"), QStringLiteral("WRITE %1=%2").arg(hex3(number(1)), hex2(number(2))),
            QStringLiteral("EWDS"), QStringLiteral("READ ") + hex3(number(1))};
  return {};
}

// Any logged line: describe()'s, a streamed request as "STREAM-READ 000+512" (its first
// address and count, in words with " x16" after them for a sixteen-bit part).
inline QString describeAny(const LoggedFrame& f) {
  if (!f.op.startsWith(QLatin1String("STREAM-"))) return describe(f);
  QString text = QStringLiteral("%1 %2+%3").arg(f.op, hex3(f.json.value("addr").toInt()),
                                                QString::number(f.json.value("count").toInt()));
  if (f.json.value("org").toInt() == 16) text += QStringLiteral(" x16");
  return text;
}

inline QStringList describeEvery(const std::vector<LoggedFrame>& frames) {
  QStringList list;
  for (const LoggedFrame& f : frames) list << describeAny(f);
  return list;
}

// The runs of consecutive units (bytes, or words of two bytes) where two images differ,
// as (first, count) in units.
inline QList<QPair<int, int>> changedRuns(const QByteArray& from, const QByteArray& to, int unit = 1) {
  QList<QPair<int, int>> runs;
  for (int u = 0; u * unit < from.size(); ++u) {
    if (from.mid(u * unit, unit) == to.mid(u * unit, unit)) continue;
    if (!runs.isEmpty() && runs.last().first + runs.last().second == u)
      ++runs.last().second;
    else
      runs.append({u, 1});
  }
  return runs;
}

inline int unitsIn(const QList<QPair<int, int>>& runs) {
  int units = 0;
  for (const auto& run : runs) units += run.second;
  return units;
}

// One streamed write per run, as describeAny gives them.
inline QStringList streamedWrites(const QList<QPair<int, int>>& runs, bool x16 = false) {
  QStringList writes;
  for (const auto& [first, count] : runs)
    writes << QStringLiteral("STREAM-WRITE %1+%2%3").arg(hex3(first)).arg(count).arg(x16 ? " x16" : "");
  return writes;
}

inline QString commandName(QStringList command) {
  while (command.value(0).startsWith(QLatin1Char('-'))) command.removeFirst();
  return command.value(0);
}

// The three-byte frames of a command, write --changed-only included: its read, the
// WRITEs of the addresses that differ between EWEN and EWDS, the read-back.
inline QStringList expectedFramesOf(const QStringList& command, int type, const QByteArray& initial, const QByteArray& image) {
  if (!command.contains(QStringLiteral("--changed-only"))) return expectedFrames(command, type, image);
  QStringList writes;
  for (const auto& [first, count] : changedRuns(initial, image))
    for (int a = first; a < first + count; ++a)
      writes << QStringLiteral("WRITE %1=%2").arg(hex3(a), hex2(uint8_t(image[a])));
  const QStringList read = readFrames(chipSize(type));
  return read + (writes.isEmpty() ? QStringList{} : QStringList{"EWEN"} + writes + QStringList{"EWDS"}) + read;
}

// What a board with the extension logs for a command: the probe, then a streamed read
// of the whole chip for read, verify, blank, dump and sum. For write the same read,
// then only what differs: EWEN, one streamed write per run of changed addresses and
// EWDS; or, without --changed-only and when that takes fewer cycles, EWEN, ERAL, the
// streamed writes of the runs that are not FF and EWDS; nothing when no address
// differs; then the streamed read-back. The three-byte frames of the others.
inline QStringList expectedStreamed(const QStringList& command, int type, const QByteArray& initial, const QByteArray& image) {
  const QString name = commandName(command);
  const QString whole = QStringLiteral("STREAM-READ 000+%1").arg(chipSize(type));
  const QStringList probe{QStringLiteral("PROBE")};
  if (name == QLatin1String("read") || name == QLatin1String("verify") || name == QLatin1String("blank") ||
      name == QLatin1String("dump") || name == QLatin1String("sum"))
    return probe + QStringList{whole};
  if (name != QLatin1String("write")) return probe + expectedFrames(command, type, image);
  const QStringList readBack = command.contains(QStringLiteral("--no-verify")) ? QStringList{} : QStringList{whole};
  const QList<QPair<int, int>> changed = changedRuns(initial, image);
  const QList<QPair<int, int>> notBlank = changedRuns(QByteArray(image.size(), '\xFF'), image);
  QStringList writing;
  if (!command.contains(QStringLiteral("--changed-only")) && unitsIn(notBlank) + 1 < unitsIn(changed))
    writing = QStringList{"EWEN", "ERAL"} + streamedWrites(notBlank) + QStringList{"EWDS"};
  else if (!changed.isEmpty())
    writing = QStringList{"EWEN"} + streamedWrites(changed) + QStringList{"EWDS"};
  // The read a changes-only write stands on is read twice (and must agree); the one that
  // only spares write cycles once.
  const QStringList first = command.contains(QStringLiteral("--changed-only")) ? QStringList{whole, whole}
                                                                             : QStringList{whole};
  return probe + first + writing + readBack;
}

// An x8 write's streamed log (as expectedStreamed gives it) when the chip does not take
// the byte at `refused`: up to the streamed write that holds it, then EWDS.
inline QStringList stoppedAt(const QStringList& log, int refused) {
  QStringList sent;
  for (const QString& line : log) {
    sent << line;
    if (!line.startsWith(QLatin1String("STREAM-WRITE "))) continue;
    const QStringList run = line.mid(13).split(QLatin1Char('+'));
    const int first = run[0].toInt(nullptr, 16);
    if (first <= refused && refused < first + run[1].toInt()) return sent + QStringList{QStringLiteral("EWDS")};
  }
  return sent;
}

// What `hexdump -C` prints for these bytes; empty without /usr/bin/hexdump.
inline QByteArray hexdumpOf(const QByteArray& bytes) {
  QProcess hexdump;
  hexdump.start(QStringLiteral("/usr/bin/hexdump"), {QStringLiteral("-C")});
  if (!hexdump.waitForStarted(10000)) return {};
  hexdump.write(bytes);
  hexdump.closeWriteChannel();
  if (!hexdump.waitForFinished(10000)) return {};
  return hexdump.readAllStandardOutput();
}

// A logged line is the probe, 00 01 4B.
inline bool isProbe(const LoggedFrame& f) { return f.frame == QByteArray("\x00\x01\x4B", 3); }

// The mismatch report for a comparison of found with expected, then the summary line;
// line gives an address's line from its address and the two bytes.
inline QStringList differenceReport(const QByteArray& expected, const QByteArray& found, const QString& summary,
                                    int firstAddress, const std::function<QString(int, int, int)>& line) {
  QStringList lines;
  int count = 0;
  for (int i = 0; i < expected.size(); ++i) {
    if (expected[i] == found[i]) continue;
    if (++count <= 16) lines << line(firstAddress + i, uint8_t(expected[i]), uint8_t(found[i]));
  }
  lines << QStringLiteral("%1 octet(s) différent(s) en tout").arg(count) << summary;
  return lines;
}

inline QStringList mismatchReport(const QByteArray& expected, const QByteArray& found, const QString& summary,
                                  int firstAddress = 0) {
  return differenceReport(expected, found, summary, firstAddress, [](int address, int wanted, int read) {
    return QStringLiteral("0x%1: fichier %2, puce %3").arg(hex3(address), hex2(wanted), hex2(read));
  });
}

inline const QString kNotBlank = QStringLiteral("la puce n'est pas vierge");

// What blank reports for a chip read as found: each address that is not FF.
inline QStringList blankReport(const QByteArray& found) {
  return differenceReport(QByteArray(found.size(), '\xFF'), found, kNotBlank, 0, [](int address, int, int read) {
    return QStringLiteral("0x%1: FF attendu, puce %2").arg(hex3(address), hex2(read));
  });
}

// Two bytes, high byte first: the data of an Intel HEX address record.
inline QByteArray bigEndian16(int value) {
  QByteArray b;
  b.append(char(value >> 8)).append(char(value & 0xFF));
  return b;
}

inline const QString kVerifyFailed = QStringLiteral("Le test de vérification a échoué !");
inline const QString kVerifySucceeded = QStringLiteral("Le test de vérification a réussi !");
// The three-byte frames alone, as a board without the extension gets them: what the
// tests of exact frames are about.
inline const QStringList kCompat{QStringLiteral("--compat")};

// ---- Running korvane-cli ----

struct CliRun {
  bool finished = false;
  int status = -1;
  QByteArray out;
  QString err;
  QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  QString what() const { return QStringLiteral("status %1, stderr: %2").arg(status).arg(err); }
};

inline QString cliPath() { return binDir() + QStringLiteral("/korvane-cli"); }

// The language korvane-cli speaks is the environment's: French (the C locale) unless a
// test says otherwise, whatever the machine's own locale.
inline const QStringList kFrench{QStringLiteral("LANG=C.UTF-8")};

// The environment of korvane-cli: the machine's language settings taken away, then
// these ("LANG=en_US.UTF-8", "LANGUAGE=en" ...).
inline QProcessEnvironment cliEnvironment(const QStringList& language = kFrench) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) environment.remove(QLatin1String(name));
  for (const QString& setting : language) {
    const qsizetype equals = setting.indexOf(QLatin1Char('='));
    environment.insert(setting.left(equals), setting.mid(equals + 1));
  }
  return environment;
}

// Starts korvane-cli in process, speaking the language.
inline void startCli(QProcess& process, const QStringList& arguments, const QStringList& language = kFrench) {
  process.setProcessEnvironment(cliEnvironment(language));
  process.start(cliPath(), arguments);
}

inline CliRun runCliIn(const QStringList& language, const QStringList& arguments, const QByteArray& input = {},
                       int waitMs = 60000) {
  CliRun run;
  QProcess process;
  startCli(process, arguments, language);
  if (!process.waitForStarted(10000)) {
    run.err = process.errorString();
    return run;
  }
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  run.finished = process.waitForFinished(waitMs);
  if (!run.finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

inline CliRun runCli(const QStringList& arguments, const QByteArray& input = {}, int waitMs = 60000) {
  return runCliIn(kFrench, arguments, input, waitMs);
}

// The test's own folder and boards; a test class takes it beside QObject and makes dir_
// in its init().
class CliRig {
 protected:
  std::unique_ptr<QTemporaryDir> dir_;

  QString path(const QString& name) const { return dir_->filePath(name); }

  // Starts a board of this type; contents given (a file in the test's folder), or the
  // board's own --init.
  bool startBoard(SimProcess& sim, int type, const QByteArray& contents, QStringList options = {},
                  const QString& executable = SimProcess::defaultExecutable()) {
    options << QStringLiteral("--type") << chipName(type);
    if (!contents.isEmpty()) {
      const QString name = QStringLiteral("init-%1.bin").arg(++boards_);
      if (!writeFile(path(name), contents)) return false;
      options << QStringLiteral("--init") << QStringLiteral("file:") + path(name);
    }
    if (!sim.start(options, executable)) {
      qWarning("%s", qPrintable(sim.errorText()));
      return false;
    }
    return true;
  }
  int boards_ = 0;

  // %I, %O and %F in arguments become files of the test's folder: the input, the output
  // and a plain file that is no port.
  QStringList withPaths(const QStringList& arguments) const {
    QStringList result;
    for (const QString& a : arguments)
      result << (a == QLatin1String("%I")   ? path(QStringLiteral("in.bin"))
                 : a == QLatin1String("%O") ? path(QStringLiteral("out.bin"))
                 : a == QLatin1String("%F") ? path(QStringLiteral("not-a-port"))
                                            : a);
    return result;
  }
};

}  // namespace korvane::testing::cli
