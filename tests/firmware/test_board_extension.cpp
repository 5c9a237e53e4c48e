// The board's extension (docs/board.md, "The extension") in the real firmware on the
// emulated board (korvane-avr-board), where only this board can show it: how the
// sequential flag clocks a part that does not read on, the end record and the LED
// before and after a chip appears in an empty socket, a block spoilt on the line
// and asked for again, flaky contacts on the pin-level chip (--flaky), drawn as
// korvane-sim draws them, and SK on the chip's pin at each clock the host may set. What every board must do with the extension is in
// tests/conformance, held against this board and korvane-sim alike. The chip model
// checks the bus at the 5 V figures; --strict makes the board exit at the first breach,
// so a test ends with a marker that the board must still answer, with no violation
// logged.
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <vector>

#include "board_link.h"
#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "support/extension_host.h"
#include "support/frame_for.h"
#include "support/raw_line.h"
#include "support/sim_process.h"

using korvane::protocol::Instruction;
using korvane::testing::extensionRequest;
using korvane::testing::frameBytes;
using korvane::testing::RawLine;
using korvane::testing::SimProcess;
using korvane::testing::StreamedRead;
using korvane::testing::streamedRead;

namespace {

QString avrBoard() {
  return QFileInfo(SimProcess::defaultExecutable()).absolutePath() + QStringLiteral("/korvane-avr-board");
}

// The board fast enough that whole chips go by in a moment.
QStringList fastBoard(QStringList options) { return QStringList{"--firmware", "1000000", "--strict"} + options; }

// The "violations" count of the board's last log line.
int violationsLogged(const SimProcess& sim) {
  QFile file(sim.logPath());
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
  return QJsonDocument::fromJson(lines.last()).object().value(QLatin1String("violations")).toInt(-1);
}

// The board's log lines whose op is one of ops, in order.
std::vector<QJsonObject> loggedLines(const SimProcess& sim, const QStringList& ops) {
  std::vector<QJsonObject> lines;
  for (const auto& f : sim.frames())
    if (ops.contains(f.op)) lines.push_back(f.json);
  return lines;
}

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The members of o named in names, for comparing a line by some of its members.
QJsonObject pick(const QJsonObject& o, const QStringList& names) {
  QJsonObject picked;
  for (const QString& name : names)
    if (o.contains(name)) picked.insert(name, o.value(name));
  return picked;
}

// A streamed read as a host does it: a block whose check fails is asked for once more.
QByteArray readChecked(RawLine& line, int mm, int first, int count, int flags, QString& fault) {
  StreamedRead r = streamedRead(line, mm, first, count, flags);
  fault = r.fault;
  if (!fault.isEmpty()) return {};
  const int unitBytes = (mm & BOARD_EXT_ORG16) ? 2 : 1;
  const int blockUnits = BOARD_EXT_BLOCK_BYTES / unitBytes;
  for (int bad : r.badBlocks) {
    const int units = std::min(blockUnits, first + count - bad);
    const StreamedRead again = streamedRead(line, mm, bad, units, flags);
    if (!again.fault.isEmpty() || !again.badBlocks.empty()) {
      fault = QStringLiteral("block at %1 failed twice").arg(bad);
      return {};
    }
    r.data.replace((bad - first) * unitBytes, units * unitBytes, again.data);
  }
  return r.data;
}

// The board answers the probe, back to taking frames, and its log shows no bus
// violation up to it (the probe's log line counts them after everything before it):
// the marker that ends every test. The probe fits every part, whatever its width.
#define VERIFY_BOARD_STILL_FINE(sim, line)                                                            \
  do {                                                                                                \
    QVERIFY((line).send(extensionRequest(BOARD_EXT_PROBE)));                                          \
    QCOMPARE((line).read(BOARD_EXT_INFO_BYTES).left(3).toHex(), QByteArray("a54b56"));               \
    QCOMPARE(violationsLogged(sim), 0);                                                               \
    QVERIFY2((sim).running(), "the board stopped at a bus violation");                                \
  } while (0)

}  // namespace

class BoardExtensionTest : public QObject {
  Q_OBJECT

 private slots:
  void sequentialFlagDecidesHowThePartIsClocked();
  void emptySocketIsReportedByTheEndRecordAndTheLed();
  void blockSpoiltOnTheLineIsAskedForAgain_data();
  void blockSpoiltOnTheLineIsAskedForAgain();
  void flakyBitAtFullChanceGoesOutInverted_data();
  void flakyBitAtFullChanceGoesOutInverted();
  void flakyBitsAtHalfChanceDrawAsKorvaneSimDoes();
  void skFollowsTheClockSet_data();
  void skFollowsTheClockSet();
};

// SK on the chip's pin, as korvane-avr-board times it (--sk-times), during a READ frame
// and a streamed read, at each clock the host may set: a slow clock is never faster than
// set, each half at least half its period, and close to it; full speed is the firmware's
// own, some 360 to 470 kHz. Every clock keeps the 5 V minimums (the board runs --strict).
void BoardExtensionTest::skFollowsTheClockSet_data() {
  QTest::addColumn<int>("khz");
  QTest::newRow("full speed, set back after 10 kHz") << 0;
  QTest::newRow("250 kHz") << 250;
  QTest::newRow("50 kHz") << 50;
  QTest::newRow("10 kHz") << 10;
}

void BoardExtensionTest::skFollowsTheClockSet() {
  QFETCH(int, khz);
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard({"--type", "9346", "--init", "random:5", "--sk-times"}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  auto setClock = [&line](int k) {
    const QByteArray params = korvane::testing::be16(k) + QByteArray(4, '\0');
    QVERIFY(line.send(extensionRequest(BOARD_EXT_CLOCK, params)));
    QCOMPARE(line.read(BOARD_EXT_CLOCK_BYTES).toHex(), (QByteArray(1, char(BOARD_EXT_REPLY_CLOCK)) +
                                                        korvane::testing::be16(k)).toHex());
  };
  if (khz == 0) setClock(10);
  setClock(khz);
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x42)).has_value(), true);
  const StreamedRead read = streamedRead(line, 0, 0, 128, 0);
  QVERIFY2(read.fault.isEmpty(), qPrintable(read.fault));
  VERIFY_BOARD_STILL_FINE(sim, line);

  const std::vector<QJsonObject> lines = loggedLines(sim, {"READ", "STREAM-READ"});
  QCOMPARE(lines.size(), size_t{2});
  // A READ of a 9346: start bit, opcode, 7 address bits and 8 data bits, 18 clocks.
  const int periods[] = {17, 128 * 17};
  for (size_t i = 0; i < lines.size(); ++i) {
    const QJsonObject sk = lines[i].value(QLatin1String("sk")).toObject();
    const QString what = QStringLiteral("%1: %2").arg(i ? "streamed read" : "READ frame", QString(compact(sk)));
    const auto ns = [&sk](const char* name) { return sk.value(QLatin1String(name)).toInteger(-1); };
    QVERIFY2(ns("periods") == periods[i], qPrintable(what));
    QVERIFY2(ns("high") >= 250 && ns("low") >= 250 && ns("shortest") >= 500, qPrintable(what));
    if (khz == 0) {
      QVERIFY2(ns("shortest") >= 2000 && ns("median") <= 3000, qPrintable(what));
      continue;
    }
    const qint64 period = 1000000 / khz;
    QVERIFY2(ns("shortest") >= period, qPrintable(what));
    QVERIFY2(ns("high") >= period / 2 && ns("low") >= period / 2, qPrintable(what));
    // The bits' own code adds a little to each period, the same at every clock.
    QVERIFY2(ns("median") <= period * 105 / 100 + 1500, qPrintable(what));
  }
}

void BoardExtensionTest::sequentialFlagDecidesHowThePartIsClocked() {
  // A part that does not read sequentially is read right without the flag, one READ
  // per address; with the flag the board clocks on past the first byte, and such a
  // part gives 1s from there, and the model counts the clocks as violations.
  SimProcess sim;
  QVERIFY2(sim.start({"--firmware", "1000000", "--type", "9366", "--init", "random:67", "--no-sequential"},
                     avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  const QByteArray contents = sim.chip();
  QString fault;
  QCOMPARE(readChecked(line, 2, 300, 100, 0, fault).toHex(), contents.mid(300, 100).toHex());
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 2, 0)), std::optional<uint8_t>(contents[0]));
  QCOMPARE(violationsLogged(sim), 0);

  const QByteArray sequential = readChecked(line, 2, 300, 100, BOARD_EXT_SEQUENTIAL, fault);
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
  QCOMPARE(sequential.left(1), contents.mid(300, 1));
  QCOMPARE(sequential.mid(1), QByteArray(99, '\xFF'));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 2, 0)), std::optional<uint8_t>(contents[0]));
  QCOMPARE(violationsLogged(sim), 1);
}

void BoardExtensionTest::emptySocketIsReportedByTheEndRecordAndTheLed() {
  // The socket is empty for the first two reads (and their EWDS) and holds a chip
  // from the fourth frame on (a request, header and parameters, counts as one frame).
  // EWDS changes nothing of what the LED shows, so its log line tells what the read
  // before it left; the read's own line tells it too.
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard({"--chip", "absent:3", "--init", "random:71"}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  const QByteArray contents = sim.chip();
  QVERIFY(contents.count('\xFF') < 10);
  const QByteArray ewds = frameBytes(Instruction::Ewds, 0);
  for (const bool fitted : {false, true}) {
    for (const int flags : {0, int(BOARD_EXT_SEQUENTIAL)}) {
      const StreamedRead r = streamedRead(line, 0, 0, 128, flags);
      QVERIFY2(r.fault.isEmpty(), qPrintable(r.fault));
      QCOMPARE(r.status, fitted ? 0 : 1);
      QCOMPARE(r.data.toHex(), (fitted ? contents : QByteArray(128, '\xFF')).toHex());
      QCOMPARE(line.exchange(ewds), std::optional<uint8_t>(6));
      QFile file(sim.logPath());
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QJsonObject last = QJsonDocument::fromJson(file.readAll().trimmed().split('\n').last()).object();
      QCOMPARE(last.value(QLatin1String("op")).toString(), QStringLiteral("EWDS"));
      QCOMPARE(last.value(QLatin1String("led")).toBool(), !fitted);
      const QJsonObject read = loggedLines(sim, {"STREAM-READ"}).back();
      QCOMPARE(compact(pick(read, {"status", "led"})),
               compact(QJsonObject{{"status", fitted ? "00" : "01"}, {"led", !fitted}}));
    }
  }
  VERIFY_BOARD_STILL_FINE(sim, line);
}

void BoardExtensionTest::blockSpoiltOnTheLineIsAskedForAgain_data() {
  QTest::addColumn<int>("corrupt");  // the reply byte spoilt, from 1
  QTest::addColumn<int>("badBlock");
  // A block is A6 AA AA LL, 64 data bytes, KK KK: 70 bytes.
  QTest::newRow("a data byte of the second block") << 70 + 5 + 10 << 64;
  QTest::newRow("the address of the first block") << 3 << 0;
  QTest::newRow("the check value of the second block") << 70 + 70 << 64;
}

void BoardExtensionTest::blockSpoiltOnTheLineIsAskedForAgain() {
  QFETCH(int, corrupt);
  QFETCH(int, badBlock);
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard({"--init", "random:37", "--corrupt-reply", QString::number(corrupt)}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  const QByteArray contents = sim.chip();
  const StreamedRead r = streamedRead(line, 0, 0, 128);
  QVERIFY2(r.fault.isEmpty(), qPrintable(r.fault));
  QCOMPARE(r.badBlocks, std::vector<int>{badBlock});
  QString fault;
  QCOMPARE(readChecked(line, 0, 0, 128, 0, fault).toHex(), contents.toHex());
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
  VERIFY_BOARD_STILL_FINE(sim, line);

  // The log tells each reply as it reached the PC: the first read with its spoilt
  // block, the second one whole.
  const std::vector<QJsonObject> reads = loggedLines(sim, {"STREAM-READ"});
  QCOMPARE(reads.size(), size_t(2));
  const QStringList members{"addr", "count", "blocks", "bytes", "bad_blocks", "status"};
  for (int i = 0; i < 2; ++i)
    QCOMPARE(compact(pick(reads[size_t(i)], members)),
             compact(QJsonObject{{"addr", 0}, {"count", 128}, {"blocks", 2}, {"bytes", 128},
                                 {"bad_blocks", i == 0 ? 1 : 0}, {"status", "00"}}));
}

void BoardExtensionTest::flakyBitAtFullChanceGoesOutInverted_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("org16");
  QTest::addColumn<QStringList>("flaky");  // as given to --flaky, each at 100 %
  QTest::addColumn<bool>("applies");       // at the clock the firmware gives the chip
  QTest::newRow("9346, one bit") << 0 << false << QStringList{"05:3:100"} << true;
  QTest::newRow("9346, two bits of a byte and the last byte's")
      << 0 << false << QStringList{"05:3:100", "05:6:100", "7F:0:100"} << true;
  QTest::newRow("9346, above 100 kHz") << 0 << false << QStringList{"05:3:100:100"} << true;
  QTest::newRow("9346, above 1000 kHz") << 0 << false << QStringList{"05:3:100:1000"} << false;
  QTest::newRow("9346, above 5000 kHz") << 0 << false << QStringList{"05:3:100:5000"} << false;
  QTest::newRow("9366 in words, both bytes of word 10") << 2 << true << QStringList{"20:7:100", "21:0:100"} << true;
}

// Every streamed read, with and without the sequential flag, and every READ frame (on
// a part in bytes, which they fit) gives the contents with exactly the flaky bits
// inverted, when they apply; the dump keeps the true contents.
void BoardExtensionTest::flakyBitAtFullChanceGoesOutInverted() {
  QFETCH(int, type);
  QFETCH(bool, org16);
  QFETCH(QStringList, flaky);
  QFETCH(bool, applies);
  const std::string_view name = korvane::protocol::chipName(type);
  QStringList options{"--type", QString::fromLatin1(name.data(), qsizetype(name.size())), "--init", "random:41"};
  if (org16) options << "--org" << "16";
  for (const QString& bit : flaky) options << "--flaky" << bit;
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard(options), avrBoard()), qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  const QByteArray contents = sim.chip();
  QByteArray expected = contents;
  if (applies)
    for (const QString& bit : flaky)
      expected[bit.section(':', 0, 0).toInt(nullptr, 16)] ^= char(1 << bit.section(':', 1, 1).toInt());

  const int units = org16 ? int(contents.size()) / 2 : int(contents.size());
  for (const int flags : {0, int(BOARD_EXT_SEQUENTIAL)}) {
    const StreamedRead r = streamedRead(line, type | (org16 ? BOARD_EXT_ORG16 : 0), 0, units, flags);
    QVERIFY2(r.fault.isEmpty(), qPrintable(r.fault));
    QVERIFY(r.badBlocks.empty());
    QCOMPARE(r.data.toHex(), expected.toHex());
  }
  if (!org16)
    for (int a = 0; a < units; ++a)
      QCOMPARE(line.exchange(frameBytes(Instruction::Read, type, a)), std::optional<uint8_t>(expected[a]));
  VERIFY_BOARD_STILL_FINE(sim, line);
  QCOMPARE(sim.chip().toHex(), contents.toHex());
}

// At 50 % the same seed gives the same reads, and the same reads as korvane-sim's with
// that seed: both boards draw once for each flaky bit each time a byte goes out. Only
// the flaky bits ever differ from the contents, and each of them reads both ways.
void BoardExtensionTest::flakyBitsAtHalfChanceDrawAsKorvaneSimDoes() {
  const QStringList flaky{"10:2:50", "11:7:50", "7F:0:50"};
  // Four streamed reads of the whole 9346, then READ frames at the flaky addresses.
  auto readings = [&flaky](const QString& board, const QString& seed, QByteArray& contents, QByteArray& got) {
    QStringList options{"--init", "random:43", "--flaky-seed", seed};
    for (const QString& bit : flaky) options << "--flaky" << bit;
    SimProcess sim;
    QVERIFY2(sim.start(board == avrBoard() ? fastBoard(options) : options, board), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.ptyPath(), B1000000));
    contents = sim.chip();
    got.clear();
    for (int i = 0; i < 4; ++i) {
      const StreamedRead r = streamedRead(line, 0, 0, 128, i % 2 ? int(BOARD_EXT_SEQUENTIAL) : 0);
      QVERIFY2(r.fault.isEmpty() && r.badBlocks.empty(), qPrintable(r.fault));
      got += r.data;
    }
    for (int i = 0; i < 24; ++i) {
      const int address = flaky[i % 3].section(':', 0, 0).toInt(nullptr, 16);
      const std::optional<uint8_t> byte = line.exchange(frameBytes(Instruction::Read, 0, address));
      QVERIFY(byte);
      got += char(*byte);
    }
    if (board == avrBoard()) VERIFY_BOARD_STILL_FINE(sim, line);
  };
  QByteArray contents, first, again, onSim, otherSeed;
  readings(avrBoard(), "7", contents, first);
  if (QTest::currentTestFailed()) return;
  QByteArray truth = contents.repeated(4);
  for (int i = 0; i < 24; ++i) truth += contents[flaky[i % 3].section(':', 0, 0).toInt(nullptr, 16)];
  QCOMPARE(first.size(), truth.size());
  std::vector<int> seen(flaky.size() * 2);  // each flaky bit: read true, read inverted
  for (qsizetype i = 0; i < truth.size(); ++i) {
    const int address = i < 512 ? int(i % 128) : flaky[(i - 512) % 3].section(':', 0, 0).toInt(nullptr, 16);
    uint8_t flipped = uint8_t(first[i] ^ truth[i]);
    for (int f = 0; f < flaky.size(); ++f) {
      if (flaky[f].section(':', 0, 0).toInt(nullptr, 16) != address) continue;
      const uint8_t mask = uint8_t(1 << flaky[f].section(':', 1, 1).toInt());
      ++seen[size_t(2 * f + ((flipped & mask) ? 1 : 0))];
      flipped &= uint8_t(~mask);
    }
    QVERIFY2(flipped == 0, qPrintable(QStringLiteral("byte %1 of the readings XOR %2").arg(i).arg(flipped, 0, 16)));
  }
  for (size_t k = 0; k < seen.size(); ++k) QVERIFY2(seen[k] > 0, qPrintable(flaky[int(k / 2)]));

  readings(avrBoard(), "7", contents, again);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(again.toHex(), first.toHex());
  readings(SimProcess::defaultExecutable(), "7", contents, onSim);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(onSim.toHex(), first.toHex());
  readings(avrBoard(), "8", contents, otherSeed);
  if (QTest::currentTestFailed()) return;
  QVERIFY(otherSeed != first);
}

QTEST_GUILESS_MAIN(BoardExtensionTest)
#include "test_board_extension.moc"
