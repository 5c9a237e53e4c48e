// korvane-cli as a user runs it: a separate process against korvane-sim boards on
// pseudo-terminals. Each case checks the exit status, standard output and standard
// error, the chip's contents afterwards and the frames the board received.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imagefile/checksums.h"
#include "support/sim_process.h"
#include "support/srec_cat.h"

using korvane::testing::LoggedFrame;
using korvane::testing::SimProcess;
using korvane::testing::SrecCatForm;

Q_DECLARE_METATYPE(korvane::testing::SrecCatForm)

namespace {

// Chip types by index, as -t and the board's --type name them.
int chipSize(int type) { return 128 << type; }
QString chipName(int type) { return QString::number(9346 + 10 * type); }

QString binDir() {
  QString dir = qEnvironmentVariable("KORVANE_BIN_DIR");
  if (dir.isEmpty()) dir = QFileInfo(SimProcess::defaultExecutable()).absolutePath();
  return dir;
}

QByteArray randomBytes(int size, unsigned seed) {
  std::mt19937 generator(seed);
  QByteArray bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The bytes with each pair exchanged: 0 and 1, 2 and 3, ...
QByteArray swapped(QByteArray bytes) {
  for (int i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// What sum prints for these bytes.
QByteArray checksumText(const QByteArray& bytes) {
  using namespace korvane::imagefile;
  return QByteArray::fromStdString(checksumLines(
      checksumsOf(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()))));
}

QString hex2(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }
QString hex3(int value) { return QStringLiteral("%1").arg(value, 3, 16, QLatin1Char('0')).toUpper(); }

// A logged frame as "OP", "OP AAA" or "OP AAA=DD" (hexadecimal).
QString describe(const LoggedFrame& f) {
  QString text = f.op;
  if (f.addr >= 0) text += QLatin1Char(' ') + hex3(f.addr);
  if (f.data >= 0) text += QLatin1Char('=') + hex2(f.data);
  return text;
}

QStringList describeAll(const std::vector<LoggedFrame>& frames) {
  QStringList list;
  for (const LoggedFrame& f : frames) list << describe(f);
  return list;
}

QStringList opsOf(const std::vector<LoggedFrame>& frames) {
  QStringList list;
  for (const LoggedFrame& f : frames) list << f.op;
  return list;
}

int unanswered(const std::vector<LoggedFrame>& frames) {
  return int(std::count_if(frames.begin(), frames.end(), [](const LoggedFrame& f) { return !f.reply; }));
}

// "EWEN WRITE*4 EWDS" -> {"EWEN", "WRITE", "WRITE", "WRITE", "WRITE", "EWDS"}.
QStringList expandOps(const QString& text) {
  QStringList ops;
  for (const QString& item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QStringList parts = item.split(QLatin1Char('*'));
    const int count = parts.size() > 1 ? parts[1].toInt() : 1;
    for (int i = 0; i < count; ++i) ops << parts[0];
  }
  return ops;
}

QStringList readFrames(int size) {
  QStringList list;
  for (int a = 0; a < size; ++a) list << QStringLiteral("READ ") + hex3(a);
  return list;
}

QStringList writeFrames(const QByteArray& image) {
  QStringList list;
  for (int a = 0; a < image.size(); ++a) list << QStringLiteral("WRITE %1=%2").arg(hex3(a), hex2(uint8_t(image[a])));
  return list;
}

// What a board receives for a command that runs to its end: command is the command's
// name and arguments as given to korvane-cli.
QStringList expectedFrames(const QStringList& command, int type, const QByteArray& image) {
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

// The mismatch report for a comparison of found with expected, then the summary line.
QStringList mismatchReport(const QByteArray& expected, const QByteArray& found, const QString& summary,
                           int firstAddress = 0) {
  QStringList lines;
  int count = 0;
  for (int i = 0; i < expected.size(); ++i) {
    if (expected[i] == found[i]) continue;
    if (++count <= 16)
      lines << QStringLiteral("0x%1: fichier %2, puce %3")
                   .arg(hex3(firstAddress + i), hex2(uint8_t(expected[i])), hex2(uint8_t(found[i])));
  }
  lines << QStringLiteral("%1 octet(s) différent(s) en tout").arg(count) << summary;
  return lines;
}

const QString kVerifyFailed = QStringLiteral("Le test de vérification a échoué !");
const QString kVerifySucceeded = QStringLiteral("Le test de vérification a réussi !");

// ---- A small reader of Intel HEX and S-record text, independent of the program's ----

std::optional<QByteArray> recordBytes(const QByteArray& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return QByteArray::fromHex(hex);
}

// Every address 0..size-1 exactly once, or nothing.
std::optional<QByteArray> readIntelHex(const QByteArray& text, int size) {
  QByteArray image(size, '\0');
  std::vector<bool> seen(size_t(size), false);
  int base = 0;
  bool ended = false;
  for (QByteArray line : text.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    if (ended || !line.startsWith(':')) return std::nullopt;
    const std::optional<QByteArray> bytes = recordBytes(line.mid(1));
    if (!bytes || bytes->size() < 5) return std::nullopt;
    uint8_t sum = 0;
    for (char b : *bytes) sum += uint8_t(b);
    const int length = uint8_t(bytes->at(0));
    if (sum != 0 || bytes->size() != length + 5) return std::nullopt;
    const int offset = (uint8_t(bytes->at(1)) << 8) | uint8_t(bytes->at(2));
    const QByteArray data = bytes->mid(4, length);
    switch (uint8_t(bytes->at(3))) {
      case 0x00:
        for (int i = 0; i < length; ++i) {
          const int a = base + offset + i;
          if (a >= size || seen[size_t(a)]) return std::nullopt;
          seen[size_t(a)] = true;
          image[a] = data[i];
        }
        break;
      case 0x01: ended = true; break;
      case 0x02: base = ((uint8_t(data[0]) << 8) | uint8_t(data[1])) << 4; break;
      case 0x04: base = ((uint8_t(data[0]) << 8) | uint8_t(data[1])) << 16; break;
      default: return std::nullopt;
    }
  }
  if (!ended || std::find(seen.begin(), seen.end(), false) != seen.end()) return std::nullopt;
  return image;
}

std::optional<QByteArray> readSRecord(const QByteArray& text, int size) {
  QByteArray image(size, '\0');
  std::vector<bool> seen(size_t(size), false);
  int dataRecords = 0;
  bool ended = false;
  for (QByteArray line : text.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    if (ended || line.size() < 4 || line[0] != 'S') return std::nullopt;
    const char kind = line[1];
    const std::optional<QByteArray> bytes = recordBytes(line.mid(2));
    if (!bytes || bytes->isEmpty() || uint8_t(bytes->at(0)) != bytes->size() - 1) return std::nullopt;
    uint8_t sum = 0;
    for (char b : *bytes) sum += uint8_t(b);
    if (sum != 0xFF) return std::nullopt;
    const int addressBytes = kind == '1' || kind == '9' || kind == '5' || kind == '0' ? 2
                             : kind == '2' || kind == '8' || kind == '6'             ? 3
                                                                                     : 4;
    int address = 0;
    for (int i = 0; i < addressBytes; ++i) address = (address << 8) | uint8_t(bytes->at(1 + i));
    const QByteArray data = bytes->mid(1 + addressBytes, bytes->size() - 2 - addressBytes);
    switch (kind) {
      case '0': break;
      case '1':
      case '2':
      case '3':
        ++dataRecords;
        for (int i = 0; i < data.size(); ++i) {
          const int a = address + i;
          if (a >= size || seen[size_t(a)]) return std::nullopt;
          seen[size_t(a)] = true;
          image[a] = data[i];
        }
        break;
      case '5':
      case '6':
        if (address != dataRecords) return std::nullopt;
        break;
      case '7':
      case '8':
      case '9': ended = true; break;
      default: return std::nullopt;
    }
  }
  if (!ended || std::find(seen.begin(), seen.end(), false) != seen.end()) return std::nullopt;
  return image;
}

// ---- Hand-made records for fixture files ----

QString intelRecord(int type, int offset, const QByteArray& data, bool lowerCase = false) {
  QByteArray bytes;
  bytes.append(char(data.size())).append(char(offset >> 8)).append(char(offset & 0xFF)).append(char(type));
  bytes.append(data);
  uint8_t sum = 0;
  for (char b : bytes) sum += uint8_t(b);
  bytes.append(char(uint8_t(0x100 - sum)));
  const QString text = QLatin1Char(':') + QString::fromLatin1(bytes.toHex());
  return lowerCase ? text : text.toUpper();
}

QString sRecord(int kind, int address, const QByteArray& data) {
  const int addressBytes = (kind == 2 || kind == 8 || kind == 6) ? 3 : (kind == 3 || kind == 7) ? 4 : 2;
  QByteArray bytes;
  bytes.append(char(addressBytes + data.size() + 1));
  for (int i = addressBytes - 1; i >= 0; --i) bytes.append(char((address >> (8 * i)) & 0xFF));
  bytes.append(data);
  uint8_t sum = 0;
  for (char b : bytes) sum += uint8_t(b);
  bytes.append(char(uint8_t(~sum)));
  return QStringLiteral("S%1").arg(kind) + QString::fromLatin1(bytes.toHex()).toUpper();
}

QByteArray bigEndian16(int value) {
  QByteArray b;
  b.append(char(value >> 8)).append(char(value & 0xFF));
  return b;
}

// ---- Running korvane-cli ----

struct CliRun {
  bool finished = false;
  int status = -1;
  QByteArray out;
  QString err;
  QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  QString what() const { return QStringLiteral("status %1, stderr: %2").arg(status).arg(err); }
};

QString cliPath() { return binDir() + QStringLiteral("/korvane-cli"); }

CliRun runCli(const QStringList& arguments, const QByteArray& input = {}, int waitMs = 60000) {
  CliRun run;
  QProcess process;
  process.start(cliPath(), arguments);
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

}  // namespace

class CliTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;

  QString path(const QString& name) const { return dir_->filePath(name); }

  bool writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
  }

  QByteArray readFile(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Starts a board of this type; contents given (a file in the test's folder), or the
  // board's own --init.
  bool startBoard(SimProcess& sim, int type, const QByteArray& contents, QStringList options = {},
                  const QString& executable = SimProcess::defaultExecutable()) {
    options << QStringLiteral("--type") << chipName(type);
    if (!contents.isEmpty()) {
      const QString name = QStringLiteral("init-%1.bin").arg(++boards_);
      if (!writeFile(name, contents)) return false;
      options << QStringLiteral("--init") << QStringLiteral("file:") + path(name);
    }
    if (!sim.start(options, executable)) {
      qWarning("%s", qPrintable(sim.errorText()));
      return false;
    }
    return true;
  }
  int boards_ = 0;

  // %I and %O in arguments become files of the test's folder: the input and output.
  QStringList withPaths(const QStringList& arguments) const {
    QStringList result;
    for (const QString& a : arguments)
      result << (a == QLatin1String("%I") ? path(QStringLiteral("in.bin"))
                 : a == QLatin1String("%O") ? path(QStringLiteral("out.bin"))
                                            : a);
    return result;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  void progressOnlyOnATerminal_data() {
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("shown");
    QTest::newRow("terminal") << true << false << true;
    QTest::newRow("terminal, -q") << true << true << false;
    QTest::newRow("pipe") << false << false << false;
  }

  // Progress (phase, percentage, bytes per second, time left) goes to standard error
  // while it is a terminal, and only then; standard output keeps the data alone.
  void progressOnlyOnATerminal() {
    QFETCH(bool, terminal);
    QFETCH(bool, quiet);
    QFETCH(bool, shown);
    SimProcess sim;
    // Paced at 9600 baud, a 9356 takes about a second: several redraws of the line.
    QVERIFY(sim.start({"--type", "9356", "--baud", "9600", "--init", "random:4"}));
    QStringList arguments{"-p", sim.ptyPath(), "-t", "9356", "read", "-"};
    if (quiet) arguments.prepend("-q");
    QProcess process;
    int master = -1;
    if (terminal) {
      master = ::posix_openpt(O_RDWR | O_NOCTTY);
      QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
      process.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(master)));
    }
    process.start(cliPath(), arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), sim.chip());
    QByteArray err = terminal ? QByteArray() : process.readAllStandardError();
    if (terminal) {
      char buffer[4096];
      ssize_t n;
      ::fcntl(master, F_SETFL, O_NONBLOCK);
      while ((n = ::read(master, buffer, sizeof buffer)) > 0) err.append(buffer, int(n));
      ::close(master);
    }
    const QString text = QString::fromUtf8(err);
    const bool drawn = text.contains(QStringLiteral("lecture")) && text.contains(QStringLiteral(" %")) &&
                       text.contains(QStringLiteral("o/s")) && text.contains(QStringLiteral("reste"));
    QVERIFY2(drawn == shown, qPrintable(text));
  }

  // Every command through to its end: output, messages, the chip afterwards and the
  // exact frames, each answered once.
  void commandsOnEachType_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("typeArgument");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("init");  // "random" or "ff"
    const QStringList typeTexts{"9346", "93c56", "93C66", "9376", "93c86"};
    for (int type : {0, 2, 4}) {
      const QString t = chipName(type);
      QTest::newRow(qPrintable("read " + t)) << QStringList{"read", "%O"} << typeTexts[type] << type << "random";
      QTest::newRow(qPrintable("write " + t)) << QStringList{"write", "%I"} << typeTexts[type] << type << "random";
      QTest::newRow(qPrintable("verify " + t)) << QStringList{"verify", "%I"} << typeTexts[type] << type << "random";
    }
    QTest::newRow("read - 9356") << QStringList{"read", "-"} << "9356" << 1 << "random";
    QTest::newRow("write --no-verify 9356") << QStringList{"write", "%I", "--no-verify"} << "9356" << 1 << "random";
    QTest::newRow("write -q 9346") << QStringList{"-q", "write", "%I"} << "9346" << 0 << "ff";
    QTest::newRow("erase 9346") << QStringList{"erase"} << "9346" << 0 << "random";
    QTest::newRow("erase 9376") << QStringList{"erase"} << "93C76" << 3 << "random";
    QTest::newRow("fill A5 9346") << QStringList{"fill", "A5"} << "9346" << 0 << "random";
    QTest::newRow("fill 0x00 9356") << QStringList{"fill", "0x00"} << "9356" << 1 << "ff";
    QTest::newRow("blank 9346") << QStringList{"blank"} << "9346" << 0 << "ff";
    QTest::newRow("blank 9376") << QStringList{"blank"} << "9376" << 3 << "ff";
    QTest::newRow("peek 0 9346") << QStringList{"peek", "0"} << "9346" << 0 << "random";
    QTest::newRow("peek 7f 9346") << QStringList{"peek", "7f"} << "9346" << 0 << "random";
    QTest::newRow("peek 0x3FF 9376") << QStringList{"peek", "0x3FF"} << "9376" << 3 << "random";
    QTest::newRow("peek 7FF 9386") << QStringList{"peek", "7FF"} << "9386" << 4 << "random";
    QTest::newRow("poke 7F 3c 9346") << QStringList{"poke", "7F", "3c"} << "9346" << 0 << "random";
    QTest::newRow("poke 0 0 9356") << QStringList{"poke", "0", "0"} << "9356" << 1 << "random";
    QTest::newRow("poke 0x7ff 0xC3 9386") << QStringList{"poke", "0x7ff", "0xC3"} << "9386" << 4 << "ff";
    QTest::newRow("sum 9346") << QStringList{"sum"} << "9346" << 0 << "random";
    QTest::newRow("sum 9386") << QStringList{"sum"} << "93c86" << 4 << "random";
    QTest::newRow("sum 9356 blank") << QStringList{"sum"} << "9356" << 1 << "ff";
  }

  void commandsOnEachType() {
    QFETCH(QStringList, command);
    QFETCH(QString, typeArgument);
    QFETCH(int, type);
    QFETCH(QString, init);
    const int size = chipSize(type);
    const QByteArray initial = init == QLatin1String("ff") ? QByteArray(size, '\xFF') : randomBytes(size, 100 + type);
    SimProcess sim;
    QVERIFY(startBoard(sim, type, initial));
    QCOMPARE(sim.chip(), initial);

    const QString name = command.value(command.first() == QLatin1String("-q") ? 1 : 0);
    const QStringList plain = command.mid(command.indexOf(name));
    // write programs other bytes than the chip holds; verify compares with the chip.
    const QByteArray image = name == QLatin1String("verify") ? initial : randomBytes(size, 200 + type);
    if (command.contains(QStringLiteral("%I"))) QVERIFY(writeFile(QStringLiteral("in.bin"), image));

    const CliRun run = runCli(QStringList{"-p", sim.ptyPath(), "-t", typeArgument} + withPaths(command));
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 0);

    // The chip afterwards, and what the command printed.
    QByteArray chip = initial;
    QByteArray out;
    QStringList err;
    const int address = plain.value(1).toInt(nullptr, 16);
    if (name == QLatin1String("write")) {
      chip = image;
      if (!command.contains(QStringLiteral("--no-verify"))) err << kVerifySucceeded;
    } else if (name == QLatin1String("erase")) {
      chip.fill('\xFF');
    } else if (name == QLatin1String("fill")) {
      chip.fill(char(plain[1].toInt(nullptr, 16)));
    } else if (name == QLatin1String("poke")) {
      chip[address] = char(plain[2].toInt(nullptr, 16));
    } else if (name == QLatin1String("peek")) {
      out = hex2(uint8_t(initial[address])).toLatin1() + '\n';
    } else if (name == QLatin1String("read") && plain[1] == QLatin1String("-")) {
      out = initial;
    } else if (name == QLatin1String("sum")) {
      out = checksumText(initial);
    }
    QCOMPARE(run.out, out);
    QCOMPARE(run.errLines(), err);
    QCOMPARE(sim.chip(), chip);
    if (name == QLatin1String("read") && plain[1] != QLatin1String("-")) {
      QCOMPARE(readFile(QStringLiteral("out.bin")), initial);
    }

    const std::vector<LoggedFrame> frames = sim.frames();
    QCOMPARE(describeAll(frames), expectedFrames(plain, type, image));
    QCOMPARE(unanswered(frames), 0);
    for (const LoggedFrame& f : frames) QCOMPARE(f.type, 9346 + 10 * type);
  }

  // A file saved by read in each format (by -f or by its extension) is accepted by
  // verify; one of each format also programs another board with write.
  void formatsRoundTrip_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("formatOption");
    QTest::addColumn<char>("firstCharacter");  // 0: raw, the file is the chip's bytes
    QTest::addColumn<bool>("programAnother");
    QTest::newRow("bin by extension") << "chip.bin" << QStringList{} << '\0' << true;
    QTest::newRow("raw without extension") << "chip" << QStringList{} << '\0' << false;
    QTest::newRow("ihex .hex") << "chip.hex" << QStringList{} << ':' << true;
    QTest::newRow("ihex .ihx") << "chip.ihx" << QStringList{} << ':' << false;
    QTest::newRow("ihex .IHEX") << "chip.IHEX" << QStringList{} << ':' << false;
    QTest::newRow("ihex .eep") << "chip.eep" << QStringList{} << ':' << false;
    QTest::newRow("srec .srec") << "chip.srec" << QStringList{} << 'S' << false;
    QTest::newRow("srec .s19") << "chip.s19" << QStringList{} << 'S' << true;
    QTest::newRow("srec .s28") << "chip.s28" << QStringList{} << 'S' << false;
    QTest::newRow("srec .S37") << "chip.S37" << QStringList{} << 'S' << false;
    QTest::newRow("srec .mot") << "chip.mot" << QStringList{} << 'S' << false;
    QTest::newRow("-f ihex on .dat") << "chip.dat" << QStringList{"-f", "ihex"} << ':' << true;
    QTest::newRow("-f srec on .bin") << "chip.bin" << QStringList{"-f", "srec"} << 'S' << false;
    QTest::newRow("-f bin on .hex") << "chip.hex" << QStringList{"-f", "bin"} << '\0' << false;
  }

  void formatsRoundTrip() {
    QFETCH(QString, fileName);
    QFETCH(QStringList, formatOption);
    QFETCH(char, firstCharacter);
    QFETCH(bool, programAnother);
    const int type = 0;
    const QByteArray contents = randomBytes(chipSize(type), 7);
    SimProcess source;
    QVERIFY(startBoard(source, type, contents));
    const QStringList read{"read", path(fileName)};
    const QStringList verify{"verify", path(fileName)};

    const CliRun saved = runCli(QStringList{"-p", source.ptyPath()} + formatOption + read);
    QVERIFY2(saved.finished && saved.status == 0, qPrintable(saved.what()));
    const QByteArray file = readFile(fileName);
    if (firstCharacter == '\0') {
      QCOMPARE(file, contents);
    } else {
      QCOMPARE(file.at(0), firstCharacter);
      const std::optional<QByteArray> parsed =
          firstCharacter == ':' ? readIntelHex(file, chipSize(type)) : readSRecord(file, chipSize(type));
      QVERIFY(parsed);
      QCOMPARE(*parsed, contents);
    }
    const CliRun compared = runCli(QStringList{"-p", source.ptyPath()} + formatOption + verify);
    QVERIFY2(compared.finished && compared.status == 0, qPrintable(compared.what()));
    QCOMPARE(describeAll(source.frames()), readFrames(chipSize(type)) + readFrames(chipSize(type)));
    if (!programAnother) return;

    SimProcess target;
    QVERIFY(startBoard(target, type, QByteArray(chipSize(type), '\0')));
    const CliRun write =
        runCli(QStringList{"-p", target.ptyPath()} + formatOption + QStringList{"write", path(fileName)});
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(target.chip(), contents);
    QCOMPARE(describeAll(target.frames()), expectedFrames({"write", fileName}, type, contents));
  }

  void srecCatFiles_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<SrecCatForm>("form");
    QTest::addColumn<QString>("edit");
    int row = 0;
    for (const auto& [name, form] : korvane::testing::srecCatForms()) {
      QTest::newRow(name) << row % 5 << form << QString();
      ++row;
    }
    const QList<korvane::testing::NamedSrecCatForm> forms = korvane::testing::srecCatForms();
    QTest::newRow("Intel HEX, records out of order") << 3 << forms[0].form << "reverse";
    QTest::newRow("S28, records out of order") << 4 << forms[4].form << "reverse";
    QTest::newRow("Intel HEX, end record removed") << 1 << forms[1].form << "no end";
  }

  // Files srec_cat writes, in every form, program the chip with the bytes srec_cat was
  // given.
  void srecCatFiles() {
    QFETCH(int, type);
    QFETCH(SrecCatForm, form);
    QFETCH(QString, edit);
    const QByteArray image = randomBytes(chipSize(type), 40 + type);
    const QString file = path(QStringLiteral("image.") + form.extension);
    const std::optional<QString> failed = korvane::testing::writeWithSrecCat(file, image, form);
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    QByteArray text = readFile(QFileInfo(file).fileName());
    if (edit == QLatin1String("reverse")) text = korvane::testing::withDataRecordsReversed(text);
    if (edit == QLatin1String("no end")) {
      QVERIFY(text.endsWith(":00000001FF\n"));
      text.chop(12);
    }
    QVERIFY(writeFile(QFileInfo(file).fileName(), text));
    SimProcess sim;
    QVERIFY(startBoard(sim, type, QByteArray(chipSize(type), '\0')));
    const CliRun write = runCli({"-p", sim.ptyPath(), "-t", chipName(type), "write", file});
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(sim.chip(), image);
    QCOMPARE(describeAll(sim.frames()), expectedFrames({"write", file}, type, image));
  }

  void filesReadBySrecCat_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("srecCatFormat");
    for (int type : {0, 4}) {
      QTest::addRow("ihex, %s", qPrintable(chipName(type))) << type << "ihex" << "-intel";
      QTest::addRow("srec, %s", qPrintable(chipName(type))) << type << "srec" << "-motorola";
    }
  }

  // What read writes in Intel HEX and S-record, srec_cat turns back into the chip's bytes.
  void filesReadBySrecCat() {
    QFETCH(int, type);
    QFETCH(QString, format);
    QFETCH(QString, srecCatFormat);
    const QByteArray contents = randomBytes(chipSize(type), 60 + type);
    SimProcess sim;
    QVERIFY(startBoard(sim, type, contents));
    const CliRun read = runCli({"-p", sim.ptyPath(), "-t", chipName(type), "-f", format, "read", path("chip.txt")});
    QVERIFY2(read.finished && read.status == 0, qPrintable(read.what()));
    QString error;
    const std::optional<QByteArray> back = korvane::testing::bytesThroughSrecCat(path("chip.txt"), srecCatFormat, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(*back, contents);
  }

  // read to standard output in each format, read back by the test's own reader; write
  // from standard input.
  void standardInputAndOutput_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("bin") << "bin";
    QTest::newRow("ihex") << "ihex";
    QTest::newRow("srec") << "srec";
  }

  void standardInputAndOutput() {
    QFETCH(QString, format);
    const int type = 0;
    const QByteArray contents = randomBytes(chipSize(type), 11);
    SimProcess sim;
    QVERIFY(startBoard(sim, type, contents));

    const CliRun read = runCli({"-p", sim.ptyPath(), "-f", format, "read", "-"});
    QVERIFY2(read.finished && read.status == 0, qPrintable(read.what()));
    QCOMPARE(read.err, QString());
    std::optional<QByteArray> parsed;
    if (format == QLatin1String("bin")) parsed = read.out;
    if (format == QLatin1String("ihex")) parsed = readIntelHex(read.out, chipSize(type));
    if (format == QLatin1String("srec")) parsed = readSRecord(read.out, chipSize(type));
    QVERIFY(parsed);
    QCOMPARE(*parsed, contents);

    // The same text, fed back through standard input to a chip erased meanwhile.
    const CliRun erase = runCli({"-p", sim.ptyPath(), "erase"});
    QCOMPARE(erase.status, 0);
    QCOMPARE(sim.chip(), QByteArray(chipSize(type), '\xFF'));
    const CliRun write = runCli({"-p", sim.ptyPath(), "-f", format, "write", "-"}, read.out);
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(write.out, QByteArray());
    QCOMPARE(sim.chip(), contents);
  }

  // Intel HEX and S-record files made here, in the shapes other tools write.
  void handMadeFiles_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("image");

    {
      const QByteArray image = randomBytes(128, 21);
      QString text;
      for (int a = 0; a < 128; a += 16) text += intelRecord(0, a, image.mid(a, 16)) + '\n';
      text += ":00000001FF\n";
      QTest::newRow("ihex 16-byte records") << 0 << "f.hex" << text << image;
    }
    {
      // 32-byte records in lower case with CR LF, an extended linear address of 0, a
      // start address record and blank lines.
      const QByteArray image = randomBytes(256, 22);
      QString text = intelRecord(4, 0, bigEndian16(0), true) + "\r\n\r\n";
      for (int a = 0; a < 256; a += 32) text += intelRecord(0, a, image.mid(a, 32), true) + "\r\n";
      text += intelRecord(5, 0, QByteArray("\x00\x00\x01\x00", 4), true) + "\r\n";
      text += ":00000001ff\r\n\r\n";
      QTest::newRow("ihex lower case, CR LF, type 04 and 05") << 1 << "f.ihx" << text << image;
    }
    {
      // Upper half first, through a segment address, then the lower half; records of
      // uneven lengths.
      const QByteArray image = randomBytes(256, 23);
      QString text = intelRecord(2, 0, bigEndian16(0x0008));  // base 0x80
      for (int a = 0; a < 128; a += 40) text += '\n' + intelRecord(0, a, image.mid(0x80 + a, qMin(40, 128 - a)));
      text += '\n' + intelRecord(2, 0, bigEndian16(0));
      for (int a = 0; a < 128; a += 7) text += '\n' + intelRecord(0, a, image.mid(a, qMin(7, 128 - a)));
      text += "\n:00000001FF\n";
      QTest::newRow("ihex segment address, out of order") << 1 << "f.eep" << text << image;
    }
    {
      const QByteArray image = randomBytes(128, 24);
      QString text = sRecord(0, 0, QByteArray("fixture")) + '\n';
      for (int a = 0; a < 128; a += 16) text += sRecord(1, a, image.mid(a, 16)) + '\n';
      text += sRecord(5, 8, {}) + '\n' + sRecord(9, 0, {}) + '\n';
      QTest::newRow("srec S0 S1 S5 S9") << 0 << "f.s19" << text << image;
    }
    {
      const QByteArray image = randomBytes(256, 25);
      QString text;
      for (int a = 256 - 32; a >= 0; a -= 32) text += sRecord(2, a, image.mid(a, 32)) + "\r\n";
      text += sRecord(8, 0, {}) + "\r\n";
      QTest::newRow("srec S2 backwards, S8") << 1 << "f.s28" << text << image;
    }
    {
      const QByteArray image = randomBytes(128, 26);
      QString text;
      for (int a = 0; a < 128; a += 64) text += sRecord(3, a, image.mid(a, 64)) + '\n';
      text += sRecord(7, 0, {}) + '\n';
      QTest::newRow("srec S3 S7, no count") << 0 << "f.s37" << text << image;
    }
  }

  void handMadeFiles() {
    QFETCH(int, type);
    QFETCH(QString, fileName);
    QFETCH(QString, text);
    QFETCH(QByteArray, image);
    QVERIFY(writeFile(fileName, text.toLatin1()));
    SimProcess sim;
    QVERIFY(startBoard(sim, type, {}));
    const CliRun write = runCli({"-p", sim.ptyPath(), "-t", chipName(type), "write", path(fileName)});
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(sim.chip(), image);
    QCOMPARE(describeAll(sim.frames()), expectedFrames({"write", fileName}, type, image));
  }

  // dump prints what hexdump -C prints for the same bytes, repeated lines squeezed.
  void dumpMatchesHexdump_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("9346 random") << 0 << randomBytes(128, 31);
    QTest::newRow("9356 blank") << 1 << QByteArray(256, '\xFF');
    QByteArray pattern = randomBytes(1024, 32);
    for (int a = 0x40; a < 0x100; ++a) pattern[a] = char(0x20 + (a % 16) * 5);  // repeated lines
    for (int a = 0x200; a < 0x240; ++a) pattern[a] = 'A';
    QTest::newRow("9376 repeats, text") << 3 << pattern;
  }

  void dumpMatchesHexdump() {
    QFETCH(int, type);
    QFETCH(QByteArray, contents);
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/hexdump"))) QSKIP("no /usr/bin/hexdump");
    SimProcess sim;
    QVERIFY(startBoard(sim, type, contents));
    const CliRun dump = runCli({"-p", sim.ptyPath(), "-t", chipName(type), "dump"});
    QVERIFY2(dump.finished && dump.status == 0, qPrintable(dump.what()));
    QCOMPARE(dump.err, QString());

    QProcess hexdump;
    hexdump.start(QStringLiteral("/usr/bin/hexdump"), {"-C", sim.dumpPath()});
    QVERIFY(hexdump.waitForFinished(10000));
    const QByteArray expected = hexdump.readAllStandardOutput();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(dump.out, expected);
    QCOMPARE(describeAll(sim.frames()), readFrames(chipSize(type)));
  }

  // Arguments refused: status 2, a message, and not one frame sent to either board.
  void refusedArguments_data() {
    QTest::addColumn<QStringList>("arguments");  // %A, %B: the two boards' ports
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown command") << QStringList{"-p", "%A", "frob"} << "commande inconnue : frob";
    QTest::newRow("no command") << QStringList{"-p", "%A"} << "aucune commande";
    QTest::newRow("no port") << QStringList{"erase"} << "aucun port";
    QTest::newRow("unknown type") << QStringList{"-p", "%A", "-t", "9347", "erase"} << "type de puce inconnu : 9347";
    QTest::newRow("unknown type 93c96") << QStringList{"-p", "%A", "-t", "93c96", "blank"} << "type de puce inconnu";
    QTest::newRow("peek 80 on a 9346") << QStringList{"-p", "%A", "peek", "80"} << "adresse incorrecte : 80";
    QTest::newRow("peek 0x800 on a 9386") << QStringList{"-p", "%A", "-t", "9386", "peek", "0x800"}
                                          << "adresse incorrecte : 0x800";
    QTest::newRow("poke 100 on a 9356") << QStringList{"-p", "%A", "-t", "9356", "poke", "100", "00"}
                                        << "adresse incorrecte : 100";
    QTest::newRow("peek 7G") << QStringList{"-p", "%A", "peek", "7G"} << "adresse incorrecte : 7G";
    QTest::newRow("peek 0x") << QStringList{"-p", "%A", "peek", "0x"} << "adresse incorrecte";
    QTest::newRow("poke byte 100") << QStringList{"-p", "%A", "poke", "7F", "100"} << "octet incorrect : 100";
    QTest::newRow("poke byte zz") << QStringList{"-p", "%A", "poke", "7F", "zz"} << "octet incorrect : zz";
    QTest::newRow("fill 1FF") << QStringList{"-p", "%A", "fill", "1FF"} << "octet incorrect : 1FF";
    QTest::newRow("fill without byte") << QStringList{"-p", "%A", "fill"} << "fill attend 1 argument";
    QTest::newRow("read without file") << QStringList{"-p", "%A", "read"} << "read attend 1 argument";
    QTest::newRow("poke without byte") << QStringList{"-p", "%A", "poke", "7F"} << "poke attend 2 argument";
    QTest::newRow("erase with an argument") << QStringList{"-p", "%A", "erase", "00"} << "erase attend 0 argument";
    QTest::newRow("--no-verify with verify") << QStringList{"-p", "%A", "--no-verify", "verify", "%O"}
                                             << "--no-verify";
    QTest::newRow("timeout 0") << QStringList{"-p", "%A", "--timeout", "0", "erase"} << "délai incorrect";
    QTest::newRow("unknown format") << QStringList{"-p", "%A", "-f", "elf", "read", "%O"} << "format inconnu : elf";
    QTest::newRow("unknown option") << QStringList{"-p", "%A", "--force", "erase"} << "option inconnue « --force »";
    QTest::newRow("option without its value") << QStringList{"-p", "%A", "erase", "-t"}
                                              << "l'option « -t » attend une valeur";
    QTest::newRow("sum without a port") << QStringList{"sum"} << "aucun port";
    QTest::newRow("--file with read") << QStringList{"-p", "%A", "--file", "%O", "read", "%O"}
                                      << "--file ne s'applique qu'à sum";
    QTest::newRow("--file without a port, with verify") << QStringList{"--file", "%O", "verify", "%O"}
                                                        << "--file ne s'applique qu'à sum";
    QTest::newRow("--swap-bytes with dump") << QStringList{"-p", "%A", "--swap-bytes", "dump"} << "--swap-bytes";
    QTest::newRow("--swap-bytes with sum of the chip") << QStringList{"-p", "%A", "--swap-bytes", "sum"}
                                                       << "--swap-bytes";
    for (const char* command : {"read %O", "dump", "peek 0", "poke 0 0", "sum"}) {
      QTest::newRow(qPrintable(QStringLiteral("two ports with %1").arg(QLatin1String(command))))
          << QStringList{"-p", "%A", "-p", "%B"} + QString::fromLatin1(command).split(QLatin1Char(' '))
          << "ne prend qu'un seul port";
    }
    QTest::newRow("one port twice") << QStringList{"-p", "%A", "-p", "%A", "erase"} << "plusieurs fois";
  }

  void refusedArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    SimProcess a, b;
    QVERIFY(startBoard(a, 0, {}));
    const bool two = arguments.contains(QStringLiteral("%B"));
    if (two) QVERIFY(startBoard(b, 0, {}));
    for (QString& argument : arguments)
      argument = argument == QLatin1String("%A") ? a.ptyPath() : argument == QLatin1String("%B") ? b.ptyPath() : argument;

    const CliRun run = runCli(withPaths(arguments));
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith(QLatin1String("korvane-cli: ")) && run.err.contains(message), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out.bin"))));

    // Nothing reached either board: a frame sent now is the first each one logs.
    for (SimProcess* sim : {&a, &b}) {
      if (sim == &b && !two) continue;
      const CliRun marker = runCli({"-p", sim->ptyPath(), "peek", "5"});
      QCOMPARE(marker.status, 0);
      QCOMPARE(describeAll(sim->frames()), QStringList{QStringLiteral("READ 005")});
    }
  }

  // Files that cannot be used: status 2 with the file named, nothing sent.
  void refusedFiles_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("kind");  // "file", "missing", "folder", "fifo"
    QTest::addColumn<QByteArray>("contents");

    const QByteArray image = randomBytes(128, 41);
    QString hex;
    for (int a = 0; a < 128; a += 16) hex += intelRecord(0, a, image.mid(a, 16)) + '\n';
    const QString end = QStringLiteral(":00000001FF\n");

    QTest::newRow("write, missing file") << "write" << "none.bin" << "missing" << QByteArray();
    QTest::newRow("verify, missing file") << "verify" << "none.hex" << "missing" << QByteArray();
    QTest::newRow("write, a folder") << "write" << "folder.bin" << "folder" << QByteArray();
    QTest::newRow("verify, a FIFO") << "verify" << "pipe.bin" << "fifo" << QByteArray();
    QTest::newRow("write, raw one byte short") << "write" << "short.bin" << "file" << image.left(127);
    QTest::newRow("write, raw one byte long") << "write" << "long.bin" << "file" << image + 'x';
    QTest::newRow("verify, raw of a 9356") << "verify" << "big.bin" << "file" << image + image;
    QTest::newRow("write, empty raw") << "write" << "empty.bin" << "file" << QByteArray();
    QString badSum = hex + end;
    badSum[badSum.indexOf('\n') - 1] = badSum[badSum.indexOf('\n') - 1] == QLatin1Char('0') ? '1' : '0';
    QTest::newRow("write, hex checksum wrong") << "write" << "sum.hex" << "file" << badSum.toLatin1();
    QTest::newRow("write, hex line garbage") << "write" << "junk.hex" << "file" << (hex + ":zz\n" + end).toLatin1();
    QTest::newRow("write, hex without end record, last address missing")
        << "write" << "open.hex" << "file" << hex.left(hex.lastIndexOf(':')).toLatin1();
    QTest::newRow("write, hex beyond the chip")
        << "write" << "beyond.hex" << "file" << (hex + intelRecord(0, 0x80, "\x12") + '\n' + end).toLatin1();
    QTest::newRow("verify, hex missing the last address")
        << "verify" << "gap.hex" << "file"
        << (hex.left(hex.lastIndexOf(':')) + intelRecord(0, 0x70, image.mid(0x70, 15)) + '\n' + end).toLatin1();
    QString srec;
    for (int a = 0; a < 128; a += 16) srec += sRecord(1, a, image.mid(a, 16)) + '\n';
    QTest::newRow("write, srec wrong count")
        << "write" << "count.srec" << "file" << (srec + sRecord(5, 7, {}) + '\n' + sRecord(9, 0, {}) + '\n').toLatin1();
    QTest::newRow("write, srec beyond the chip")
        << "write" << "beyond.s19" << "file"
        << (srec + sRecord(1, 0x80, "\x34") + '\n' + sRecord(9, 0, {}) + '\n').toLatin1();
    QTest::newRow("sum --file, raw one byte short") << "sum" << "short.bin" << "file" << image.left(127);
    QTest::newRow("sum --file, missing file") << "sum" << "none.s19" << "missing" << QByteArray();
    QTest::newRow("read into a folder") << "read" << "outdir" << "folder" << QByteArray();
    QTest::newRow("read into a missing folder") << "read" << "nowhere/chip.bin" << "missing" << QByteArray();
  }

  void refusedFiles() {
    QFETCH(QString, command);
    QFETCH(QString, fileName);
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    if (kind == QLatin1String("file")) QVERIFY(writeFile(fileName, contents));
    if (kind == QLatin1String("folder")) QVERIFY(QDir(dir_->path()).mkdir(fileName));
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(QFile::encodeName(path(fileName)).constData(), 0600), 0);
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}));

    const QStringList arguments = command == QLatin1String("sum") ? QStringList{"sum", "--file", path(fileName)}
                                                                   : QStringList{command, path(fileName)};
    const CliRun run = runCli(QStringList{"-p", sim.ptyPath()} + arguments, {}, 20000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith(QStringLiteral("korvane-cli: ") + path(fileName)), qPrintable(run.err));
    QCOMPARE(run.errLines().size(), 1);

    const CliRun marker = runCli({"-p", sim.ptyPath(), "peek", "5"});
    QCOMPARE(marker.status, 0);
    QCOMPARE(describeAll(sim.frames()), QStringList{QStringLiteral("READ 005")});
    if (command == QLatin1String("read")) QVERIFY(!QFileInfo(path(fileName)).isFile());
  }

  // The board fails: status 3 at once, the run stops at the failing frame, EWDS still
  // goes out after a wrong acknowledgement, a failed read leaves no file.
  void boardFailures_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("frames");  // ops received, "OP*n" repeated
    QTest::addColumn<QString>("message");
    const QString silent = QStringLiteral("pas de réponse de la carte en 300 ms");
    const QString hangup = QStringLiteral("la carte a raccroché la ligne");
    const QString refused = QStringLiteral("Erreur d'exécution");
    QTest::newRow("read, first frame silent") << QStringList{"read", "%O"} << "1:silent" << "READ" << silent;
    QTest::newRow("read, frame 100 silent") << QStringList{"read", "%O"} << "100:silent" << "READ*100" << silent;
    QTest::newRow("read -, frame 50 silent") << QStringList{"read", "-"} << "50:silent" << "READ*50" << silent;
    QTest::newRow("peek, silent") << QStringList{"peek", "3"} << "1:silent" << "READ" << silent;
    QTest::newRow("write, frame 5 silent") << QStringList{"write", "%I"} << "5:silent" << "EWEN WRITE*4" << silent;
    QTest::newRow("write, read-back silent")
        << QStringList{"write", "%I"} << "140:silent" << "EWEN WRITE*128 EWDS READ*10" << silent;
    QTest::newRow("erase, ERAL silent") << QStringList{"erase"} << "2:silent" << "EWEN ERAL" << silent;
    QTest::newRow("write, EWEN refused") << QStringList{"write", "%I"} << "1:wrong" << "EWEN EWDS" << refused;
    QTest::newRow("write, first WRITE refused")
        << QStringList{"write", "%I"} << "2:wrong" << "EWEN WRITE EWDS" << refused;
    QTest::newRow("write, last WRITE refused")
        << QStringList{"write", "%I"} << "129:wrong:00" << "EWEN WRITE*128 EWDS" << refused;
    QTest::newRow("write, EWDS refused") << QStringList{"write", "%I"} << "130:wrong" << "EWEN WRITE*128 EWDS"
                                         << refused;
    QTest::newRow("erase, ERAL refused") << QStringList{"erase"} << "2:wrong" << "EWEN ERAL EWDS" << refused;
    QTest::newRow("fill, WRAL refused") << QStringList{"fill", "55"} << "2:wrong:04" << "EWEN WRAL EWDS" << refused;
    QTest::newRow("poke, WRITE refused") << QStringList{"poke", "10", "20"} << "2:wrong" << "EWEN WRITE EWDS"
                                         << refused;
    QTest::newRow("read, hang-up before the first reply")
        << QStringList{"read", "%O"} << "1:hangup-before" << "READ" << hangup;
    QTest::newRow("write, hang-up before the third reply")
        << QStringList{"write", "%I"} << "3:hangup-before" << "EWEN WRITE WRITE" << hangup;
    QTest::newRow("write, hang-up after the third reply")
        << QStringList{"write", "%I"} << "3:hangup-after" << "EWEN WRITE WRITE" << QString();
  }

  void boardFailures() {
    QFETCH(QStringList, command);
    QFETCH(QString, fault);
    QFETCH(QString, frames);
    QFETCH(QString, message);
    QVERIFY(writeFile(QStringLiteral("in.bin"), randomBytes(128, 51)));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}, {"--fault", fault}));

    // Well within QProcess's own limit: the time limit of one reply ends the run.
    const CliRun run = runCli(QStringList{"-p", sim.ptyPath(), "--timeout", "300"} + withPaths(command), {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QCOMPARE(run.out, QByteArray());
    if (!message.isEmpty()) QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(!run.err.contains(kVerifySucceeded));
    QCOMPARE(opsOf(sim.frames()), expandOps(frames));
    // No file from a failed read, not even a temporary one.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("in.bin")});
  }

  // A reply later than a time limit under 100 ms is no reply, even when it comes while
  // the port could still be waiting for it: frame 1 is answered at once, frame 2 not at
  // all, and a lone byte follows 80 ms after the first reply.
  void aReplyAfterAShortTimeLimitIsNoReply() {
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}, {"--fault", "1:stray:80", "--fault", "2:silent"}));
    const CliRun run = runCli({"-p", sim.ptyPath(), "--timeout", "40", "read", "-"}, {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QVERIFY2(run.err.contains("pas de réponse de la carte en 40 ms"), qPrintable(run.err));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(opsOf(sim.frames()), expandOps("READ READ"));
  }

  // A port held by another program is refused (status 3) without a byte sent.
  void portInUse_data() {
    QTest::addColumn<bool>("heldByCli");
    QTest::newRow("another korvane-cli") << true;
    QTest::newRow("flock on the device") << false;
  }

  void portInUse() {
    QFETCH(bool, heldByCli);
    SimProcess sim;
    // The other program's frame gets no reply: it holds the port until it is stopped.
    QVERIFY(startBoard(sim, 0, {}, heldByCli ? QStringList{"--fault", "1:silent"} : QStringList{}));
    QProcess holder;
    int fd = -1;
    auto release = qScopeGuard([&] {
      if (fd >= 0) ::close(fd);
      holder.kill();
      holder.waitForFinished(5000);
    });
    if (heldByCli) {
      holder.start(cliPath(), {"-p", sim.ptyPath(), "--timeout", "20000", "peek", "0"});
      QVERIFY(holder.waitForStarted(10000));
      QVERIFY(sim.waitForFrames(1));  // it has the port: its frame went out
    } else {
      fd = ::open(QFile::encodeName(sim.ptyPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      QVERIFY(fd >= 0);
      QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }

    const CliRun run = runCli({"-p", sim.ptyPath(), "fill", "00"}, {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(QStringLiteral("port déjà utilisé")), qPrintable(run.err));

    // Once the holder lets go, the next frame the board logs is a marker's.
    release.dismiss();
    if (fd >= 0) ::close(fd);
    holder.kill();
    holder.waitForFinished(5000);
    const CliRun marker = runCli({"-p", sim.ptyPath(), "peek", "7"});
    QCOMPARE(marker.status, 0);
    QStringList expected{QStringLiteral("READ 007")};
    if (heldByCli) expected.prepend(QStringLiteral("READ 000"));
    QCOMPARE(describeAll(sim.frames()), expected);
    QCOMPARE(sim.chip(), QByteArray(128, '\xFF'));
  }

  // A port that cannot be opened: status 3 with the reason; in gang mode the other
  // boards still do their part.
  void portsThatCannotBeOpened_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("gang");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing device") << "/dev/korvane-no-such-port" << false << "port introuvable";
    QTest::newRow("regular file") << "%F" << false << "impossible d'ouvrir le port";
    QTest::newRow("missing device beside a board") << "/dev/korvane-no-such-port" << true << "port introuvable";
  }

  void portsThatCannotBeOpened() {
    QFETCH(QString, port);
    QFETCH(bool, gang);
    QFETCH(QString, message);
    if (port == QLatin1String("%F")) {
      port = path(QStringLiteral("not-a-port"));
      QVERIFY(writeFile(QStringLiteral("not-a-port"), QByteArray()));
    }
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, randomBytes(128, 91)));
    QStringList arguments{"--timeout", "300", "-p", port};
    if (gang) arguments << "-p" << sim.ptyPath();
    const CliRun run = runCli(arguments + QStringList{"erase"}, {}, 10000);
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    if (gang) {
      QVERIFY2(run.errLines().contains(sim.ptyPath() + QStringLiteral(" : réussi")), qPrintable(run.err));
      const QStringList failed = run.errLines().filter(port + QStringLiteral(" : "));
      QVERIFY2(!failed.isEmpty() && failed.last().startsWith(port + QStringLiteral(" : échec : ")), qPrintable(run.err));
      QCOMPARE(sim.chip(), QByteArray(128, '\xFF'));
      QCOMPARE(describeAll(sim.frames()), expectedFrames({"erase"}, 0, {}));
    } else {
      QCOMPARE(readFile(QStringLiteral("not-a-port")), QByteArray());
    }
  }

  // --swap-bytes in each format, to a file and to standard output: the file read holds
  // the chip's byte pairs exchanged, verify --swap-bytes accepts it, and write
  // --swap-bytes programs another board with the first one's bytes.
  void swappedFiles_data() {
    QTest::addColumn<QString>("fileName");  // "-": standard output, then standard input
    QTest::addColumn<QStringList>("formatOption");
    QTest::addColumn<char>("firstCharacter");  // 0: raw
    QTest::newRow("bin") << "chip.bin" << QStringList{} << '\0';
    QTest::newRow("ihex") << "chip.hex" << QStringList{} << ':';
    QTest::newRow("srec") << "chip.s19" << QStringList{} << 'S';
    QTest::newRow("bin, standard output") << "-" << QStringList{} << '\0';
    QTest::newRow("ihex, standard output") << "-" << QStringList{"-f", "ihex"} << ':';
  }

  void swappedFiles() {
    QFETCH(QString, fileName);
    QFETCH(QStringList, formatOption);
    QFETCH(char, firstCharacter);
    const int type = 1;
    const int size = chipSize(type);
    const QByteArray contents = randomBytes(size, 91);
    SimProcess source;
    QVERIFY(startBoard(source, type, contents));
    const bool standard = fileName == QLatin1String("-");
    const QString file = standard ? fileName : path(fileName);
    const QStringList options = QStringList{"-t", chipName(type), "--swap-bytes"} + formatOption;

    const CliRun read = runCli(QStringList{"-p", source.ptyPath()} + options + QStringList{"read", file});
    QVERIFY2(read.finished && read.status == 0, qPrintable(read.what()));
    const QByteArray text = standard ? read.out : readFile(fileName);
    std::optional<QByteArray> saved = text;
    if (firstCharacter == ':') saved = readIntelHex(text, size);
    if (firstCharacter == 'S') saved = readSRecord(text, size);
    QVERIFY(saved);
    QCOMPARE(*saved, swapped(contents));
    QCOMPARE(source.chip(), contents);

    const QByteArray input = standard ? text : QByteArray();
    const CliRun verify = runCli(QStringList{"-p", source.ptyPath()} + options + QStringList{"verify", file}, input);
    QVERIFY2(verify.finished && verify.status == 0, qPrintable(verify.what()));
    QCOMPARE(verify.errLines(), QStringList{});
    QCOMPARE(describeAll(source.frames()), readFrames(size) + readFrames(size));

    SimProcess target;
    QVERIFY(startBoard(target, type, QByteArray(size, '\xFF')));
    const CliRun write = runCli(QStringList{"-p", target.ptyPath()} + options + QStringList{"write", file}, input);
    QVERIFY2(write.finished && write.status == 0, qPrintable(write.what()));
    QCOMPARE(target.chip(), contents);
    QCOMPARE(describeAll(target.frames()), expectedFrames({"write", file}, type, contents));
  }

  // sum --file: the same bytes in every format print the same lines, those of the bytes
  // (swapped with --swap-bytes); no port is needed.
  void sumOfFiles_data() {
    QTest::addColumn<QString>("fileName");  // "-": standard input
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");  // the file's contents
    QTest::addColumn<QByteArray>("bytes");  // what the checksums are of
    const QByteArray image = randomBytes(256, 95);
    QString hex, srec;
    for (int a = 0; a < 256; a += 16) {
      hex += intelRecord(0, a, image.mid(a, 16)) + '\n';
      srec += sRecord(1, a, image.mid(a, 16)) + '\n';
    }
    hex += QStringLiteral(":00000001FF\n");
    srec += sRecord(9, 0, {}) + '\n';
    const QString raw = QString::fromLatin1(image);
    QTest::newRow("bin") << "f.bin" << QStringList{} << raw << image;
    QTest::newRow("ihex") << "f.hex" << QStringList{} << hex << image;
    QTest::newRow("srec") << "f.s19" << QStringList{} << srec << image;
    QTest::newRow("-f srec on .dat") << "f.dat" << QStringList{"-f", "srec"} << srec << image;
    QTest::newRow("standard input, raw") << "-" << QStringList{} << raw << image;
    QTest::newRow("standard input, ihex") << "-" << QStringList{"-f", "ihex"} << hex << image;
    QTest::newRow("bin, --swap-bytes") << "f.bin" << QStringList{"--swap-bytes"} << raw << swapped(image);
    QTest::newRow("ihex, --swap-bytes") << "f.hex" << QStringList{"--swap-bytes"} << hex << swapped(image);
  }

  void sumOfFiles() {
    QFETCH(QString, fileName);
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray contents = text.toLatin1();
    const bool standard = fileName == QLatin1String("-");
    if (!standard) QVERIFY(writeFile(fileName, contents));
    const CliRun run = runCli(QStringList{"-t", "9356"} + options +
                                  QStringList{"sum", "--file", standard ? fileName : path(fileName)},
                              standard ? contents : QByteArray());
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, checksumText(bytes));
  }

  // Mismatches: status 1, one line per differing address (16 at most) and the count.
  void mismatchReports_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("options");   // the board's
    QTest::addColumn<QByteArray>("initial");    // the chip at the start
    QTest::addColumn<QByteArray>("image");      // in.bin, when the command takes it
    QTest::addColumn<QByteArray>("expected");   // what the command compares with
    QTest::addColumn<QByteArray>("found");      // the chip as read
    QTest::addColumn<QString>("summary");

    const QByteArray blank(128, '\xFF');
    for (const QString& stuck : {QStringLiteral("0"), QStringLiteral("7F"), QStringLiteral("0,7F")}) {
      QByteArray image = randomBytes(128, 61);
      image[0] = 0x12;
      image[0x7F] = 0x34;
      QByteArray found = image;
      for (const QString& a : stuck.split(QLatin1Char(','))) found[a.toInt(nullptr, 16)] = '\xFF';
      QTest::newRow(qPrintable("write, stuck " + stuck))
          << QStringList{"write", "%I"} << 0 << QStringList{"--stuck", stuck} << blank << image << image << found
          << kVerifyFailed;
    }
    {
      const QByteArray image = randomBytes(128, 62);
      QByteArray chip = image;
      for (int a = 0; a < 128; a += 8) chip[a] = char(~chip[a]);
      QTest::newRow("verify, 16 differences") << QStringList{"verify", "%I"} << 0 << QStringList{} << chip << image
                                              << image << chip << kVerifyFailed;
    }
    {
      const QByteArray image = randomBytes(512, 63);
      QByteArray chip = image;
      for (int i = 0; i < 17; ++i) chip[i * 30 + 1] = char(~chip[i * 30 + 1]);
      QTest::newRow("verify, 17 differences on a 9366") << QStringList{"verify", "%I"} << 2 << QStringList{} << chip
                                                        << image << image << chip << kVerifyFailed;
    }
    {
      const QByteArray chip = randomBytes(128, 64);
      QByteArray image = chip;
      for (char& b : image) b = char(~b);
      QTest::newRow("verify, every address differs") << QStringList{"verify", "%I"} << 0 << QStringList{} << chip
                                                     << image << image << chip << kVerifyFailed;
    }
    {
      QByteArray chip = blank;
      chip[0] = 0x00;
      chip[0x40] = 0x12;
      chip[0x7F] = char(0xFE);
      QTest::newRow("blank, three bytes written") << QStringList{"blank"} << 0 << QStringList{} << chip << QByteArray()
                                                  << blank << chip << QStringLiteral("la puce n'est pas vierge");
    }
    {
      // An unswapped file compared as a swapped one: both bytes of each unequal pair.
      QByteArray chip(128, '\0');
      chip[0x10] = 0x12;
      chip[0x7F] = 0x34;
      QTest::newRow("verify --swap-bytes of an unswapped file")
          << QStringList{"verify", "%I", "--swap-bytes"} << 0 << QStringList{} << chip << chip << swapped(chip) << chip
          << kVerifyFailed;
    }
    QTest::newRow("poke onto a stuck cell")
        << QStringList{"poke", "7F", "00"} << 0 << QStringList{"--stuck", "7F"} << blank << QByteArray()
        << QByteArray(1, '\0') << QByteArray(1, '\xFF') << kVerifyFailed;
  }

  void mismatchReports() {
    QFETCH(QStringList, command);
    QFETCH(int, type);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, found);
    QFETCH(QString, summary);
    if (!image.isEmpty()) QVERIFY(writeFile(QStringLiteral("in.bin"), image));
    SimProcess sim;
    QVERIFY(startBoard(sim, type, initial, options));

    const CliRun run = runCli(QStringList{"-p", sim.ptyPath(), "-t", chipName(type)} + withPaths(command));
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    const int first = command[0] == QLatin1String("poke") ? command[1].toInt(nullptr, 16) : 0;
    QCOMPARE(run.errLines(), mismatchReport(expected, found, summary, first));

    // The whole command ran, write-disabled before the read-back.
    const std::vector<LoggedFrame> frames = sim.frames();
    QCOMPARE(describeAll(frames), expectedFrames(command, type, image));
    QCOMPARE(unanswered(frames), 0);
    QCOMPARE(sim.chip(), command[0] == QLatin1String("write") ? found : initial);
  }

  // Three boards at once: one result line per port, naming it; the highest status.
  void gangMode_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("middleOptions");  // the second board's
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("middleSummary");
    QTest::newRow("write, a stuck cell on one board")
        << QStringList{"write", "%I"} << QStringList{"--stuck", "40"} << 1 << kVerifyFailed;
    QTest::newRow("write, all good") << QStringList{"write", "%I"} << QStringList{} << 0 << "réussi";
    QTest::newRow("erase") << QStringList{"erase"} << QStringList{} << 0 << "réussi";
    QTest::newRow("fill") << QStringList{"fill", "3C"} << QStringList{} << 0 << "réussi";
    QTest::newRow("verify") << QStringList{"verify", "%I"} << QStringList{} << 0 << "réussi";
    QTest::newRow("blank, one board not blank")
        << QStringList{"blank"} << QStringList{"--fault", "65:wrong:00"} << 1 << "la puce n'est pas vierge";
    QTest::newRow("erase, one board silent") << QStringList{"erase"} << QStringList{"--fault", "2:silent"} << 3
                                             << "échec : pas de réponse de la carte en 300 ms";
  }

  void gangMode() {
    QFETCH(QStringList, command);
    QFETCH(QStringList, middleOptions);
    QFETCH(int, status);
    QFETCH(QString, middleSummary);
    const int type = 1;
    const int size = chipSize(type);
    const QByteArray initial = command[0] == QLatin1String("blank") ? QByteArray(size, '\xFF') : randomBytes(size, 71);
    const QByteArray image = command[0] == QLatin1String("verify") ? initial : randomBytes(size, 72);
    QVERIFY(writeFile(QStringLiteral("in.bin"), image));
    SimProcess boards[3];
    QStringList arguments{"-t", "9356", "--timeout", "300"};
    for (int i = 0; i < 3; ++i) {
      QVERIFY(startBoard(boards[i], type, initial, i == 1 ? middleOptions : QStringList{}));
      arguments << "-p" << boards[i].ptyPath();
    }

    const CliRun run = runCli(arguments + withPaths(command));
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, QByteArray());
    QByteArray good = initial;
    if (command[0] == QLatin1String("write")) good = image;
    if (command[0] == QLatin1String("erase")) good.fill('\xFF');
    if (command[0] == QLatin1String("fill")) good.fill('\x3C');

    QStringList seen;
    for (int i = 0; i < 3; ++i) {
      const QString prefix = boards[i].ptyPath() + QStringLiteral(" : ");
      QStringList lines;
      for (const QString& line : run.errLines())
        if (line.startsWith(prefix)) lines << line.mid(prefix.size());
      seen += lines;
      QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
      if (i != 1 || status == 0) {
        QCOMPARE(lines, QStringList{QStringLiteral("réussi")});
        QCOMPARE(boards[i].chip(), good);
        QCOMPARE(describeAll(boards[i].frames()), expectedFrames(command, type, image));
        QCOMPARE(unanswered(boards[i].frames()), 0);
      } else {
        QCOMPARE(lines.last(), middleSummary);
        if (status == 1) {
          // Its mismatch lines, under its own name: the stuck cell kept its first byte,
          // the faulty reply read 00.
          const bool blankCheck = command[0] == QLatin1String("blank");
          QByteArray found = good;
          found[0x40] = blankCheck ? '\0' : initial[0x40];
          QCOMPARE(lines, mismatchReport(good, found, middleSummary));
          if (!blankCheck) QCOMPARE(boards[i].chip(), found);
          QCOMPARE(describeAll(boards[i].frames()), expectedFrames(command, type, image));
        } else {
          QCOMPARE(opsOf(boards[i].frames()), expandOps(QStringLiteral("EWEN ERAL")));
        }
      }
    }
    // Nothing but the three boards' lines.
    QCOMPARE(seen.size(), run.errLines().size());
  }

  // The boards are served side by side: while the first one withholds its reply, the
  // other two get their whole command.
  void gangBoardsRunAtOnce() {
    SimProcess boards[3];
    QStringList arguments{"--timeout", "60000"};
    for (int i = 0; i < 3; ++i) {
      QVERIFY(startBoard(boards[i], 0, {}, i == 0 ? QStringList{"--fault", "1:silent"} : QStringList{}));
      arguments << "-p" << boards[i].ptyPath();
    }
    QProcess cli;
    cli.start(cliPath(), arguments + QStringList{"fill", "42"});
    QVERIFY(cli.waitForStarted(10000));
    auto stop = qScopeGuard([&] {
      cli.kill();
      cli.waitForFinished(5000);
    });
    for (int i = 1; i < 3; ++i) {
      QVERIFY(boards[i].waitForFrames(3));
      QTRY_COMPARE(boards[i].chip(), QByteArray(128, '\x42'));
    }
    QVERIFY(boards[0].waitForFrames(1));
    // The first board's reply is still awaited.
    QCOMPARE(cli.state(), QProcess::Running);
    QCOMPARE(describeAll(boards[0].frames()), QStringList{QStringLiteral("EWEN")});
    for (int i = 1; i < 3; ++i) QCOMPARE(describeAll(boards[i].frames()), expectedFrames({"fill", "42"}, 0, {}));
  }

  // The firmware on the emulated AVR: write then verify a 9356, at the firmware's
  // speed. The emulated board loses bytes sent at another speed, so -b must reach the
  // port.
  void avrBoardWriteAndVerify_data() {
    QTest::addColumn<QString>("baud");
    QTest::newRow("9600 baud") << QString("9600");
    QTest::newRow("115200 baud") << QString("115200");
  }

  void avrBoardWriteAndVerify() {
    QFETCH(QString, baud);
    const QString executable = binDir() + QStringLiteral("/korvane-avr-board");
    if (!QFileInfo(executable).isExecutable()) QSKIP("korvane-avr-board not built");
    const int type = 1;
    const QByteArray image = randomBytes(chipSize(type), 81);
    QVERIFY(writeFile(QStringLiteral("in.bin"), image));
    SimProcess board;
    QVERIFY(startBoard(board, type, {}, {"--firmware", baud}, executable));
    const QStringList line{"-p", board.ptyPath(), "-b", baud, "-t", "9356"};
    const CliRun write = runCli(line + QStringList{"write", path(QStringLiteral("in.bin"))});
    QVERIFY2(write.finished, qPrintable(write.what()));
    QCOMPARE(write.status, 0);
    QCOMPARE(write.errLines(), QStringList{kVerifySucceeded});
    const CliRun verify = runCli(line + QStringList{"verify", path(QStringLiteral("in.bin"))});
    QVERIFY2(verify.finished, qPrintable(verify.what()));
    QCOMPARE(verify.status, 0);
    QCOMPARE(board.chip(), image);
    QCOMPARE(describeAll(board.frames()),
             expectedFrames({"write", "in.bin"}, type, image) + readFrames(chipSize(type)));
  }

  // At the wrong speed the emulated board hears nothing: the reply's time limit ends
  // the run; the right speed then gets the marker frame through, and only it.
  void avrBoardAtAnotherSpeedHearsNothing() {
    const QString executable = binDir() + QStringLiteral("/korvane-avr-board");
    if (!QFileInfo(executable).isExecutable()) QSKIP("korvane-avr-board not built");
    SimProcess board;
    QVERIFY(startBoard(board, 0, {}, {"--firmware", "115200", "--init", "random:3"}, executable));
    const CliRun wrong = runCli({"-p", board.ptyPath(), "-b", "9600", "--timeout", "300", "peek", "5"});
    QVERIFY2(wrong.finished, qPrintable(wrong.what()));
    QCOMPARE(wrong.status, 3);
    const CliRun marker = runCli({"-p", board.ptyPath(), "-b", "115200", "peek", "7"});
    QCOMPARE(marker.status, 0);
    QCOMPARE(marker.out.trimmed(), hex2(uint8_t(board.chip()[7])).toLatin1());
    QCOMPARE(describeAll(board.frames()), QStringList{QStringLiteral("READ 007")});
  }

  // A chip that ignores programming: both boards refuse the first WRITE (the emulated
  // one as its firmware does, korvane-sim when told to), and write ends with status 3
  // after EWDS.
  void writeToAChipThatIgnoresIt_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<QStringList>("options");
    const QStringList avr{"--firmware", "9600"};
    QTest::newRow("korvane-avr-board, absent chip") << "korvane-avr-board" << avr + QStringList{"--chip", "absent"};
    QTest::newRow("korvane-avr-board, write-protected chip")
        << "korvane-avr-board" << avr + QStringList{"--chip", "write-protected"};
    QTest::newRow("korvane-sim, absent chip")
        << "korvane-sim" << QStringList{"--chip", "absent", "--refuse-ignored-writes"};
    QTest::newRow("korvane-sim, write-protected chip")
        << "korvane-sim" << QStringList{"--chip", "write-protected", "--refuse-ignored-writes"};
  }

  void writeToAChipThatIgnoresIt() {
    QFETCH(QString, board);
    QFETCH(QStringList, options);
    const QString executable = binDir() + QLatin1Char('/') + board;
    if (!QFileInfo(executable).isExecutable()) QSKIP("board not built");
    QVERIFY(writeFile(QStringLiteral("in.bin"), randomBytes(128, 53)));
    SimProcess sim;
    QVERIFY(startBoard(sim, 0, {}, options + QStringList{"--init", "random:59"}, executable));
    const QByteArray contents = sim.chip();
    const CliRun run = runCli({"-p", sim.ptyPath(), "write", path(QStringLiteral("in.bin"))});
    QVERIFY2(run.finished, qPrintable(run.what()));
    QCOMPARE(run.status, 3);
    QVERIFY2(run.err.contains(QStringLiteral("Erreur d'exécution")), qPrintable(run.err));
    QCOMPARE(opsOf(sim.frames()), expandOps(QStringLiteral("EWEN WRITE EWDS")));
    QCOMPARE(sim.frames()[1].reply, std::optional<int>(0xEA));
    QCOMPARE(sim.chip(), contents);
  }
};

QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
