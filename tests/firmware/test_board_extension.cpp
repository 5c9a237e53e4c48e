// The board's extension (docs/board.md, "The extension") in the real firmware on the
// emulated board (korvane-avr-board), driven through its pseudo-terminal: the probe,
// streamed reads and writes of every type and organisation, a block spoilt on the
// line and asked for again, failed writes answered with their address, and chip
// detection; and the board's log of each request, the same line as korvane-sim's with
// the board's own "violations" and "led" added. The chip model checks the bus at the
// 5 V figures; --strict makes the board exit at the first breach, so every test ends
// with a marker frame that the board must still answer, with no violation logged.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "board_link.h"
#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "support/frame_for.h"
#include "support/random_bytes.h"
#include "support/raw_line.h"
#include "support/sim_process.h"

using korvane::protocol::Instruction;
using korvane::testing::frameBytes;
using korvane::testing::RawLine;
using korvane::testing::SimProcess;

namespace {

QString avrBoard() {
  return QFileInfo(SimProcess::defaultExecutable()).absolutePath() + QStringLiteral("/korvane-avr-board");
}

QString chipName(int type) { return QString::fromLatin1(korvane::protocol::chipName(type).data(), 4); }

// CRC-16/CCITT-FALSE, bit by bit: the host's own, independent of avr-libc's.
uint16_t crc16(const QByteArray& bytes) {
  uint16_t crc = 0xFFFF;
  for (char c : bytes) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

QByteArray be16(int value) {
  QByteArray bytes(2, '\0');
  bytes[0] = static_cast<char>(value >> 8);
  bytes[1] = static_cast<char>(value);
  return bytes;
}

QByteArray request(char code, const QByteArray& params = {}) { return QByteArray{"\x00\x01", 2} + code + params; }

QByteArray rangeParams(int mm, int first, int count, int flags = 0) {
  return QByteArray(1, static_cast<char>(mm)) + be16(first) + be16(count) + QByteArray(1, static_cast<char>(flags));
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

// The op of each log line, in order.
QStringList loggedOps(const SimProcess& sim) {
  QStringList ops;
  for (const auto& f : sim.frames()) ops << f.op;
  return ops;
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

QJsonObject jsonObject(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// What a streamed read brought back.
struct ReadResult {
  QByteArray data;                // the blocks' data, in order (bad blocks included)
  std::vector<int> badBlocks;     // first addresses of the blocks whose CRC failed
  int status = -1;                // the end record's, -1 when it never came
  QString fault;                  // what was malformed, if anything
};

ReadResult streamedRead(RawLine& line, int mm, int first, int count, int flags = 0) {
  ReadResult r;
  if (!line.send(request(BOARD_EXT_READ, rangeParams(mm, first, count, flags)))) {
    r.fault = QStringLiteral("send failed");
    return r;
  }
  const int unitBytes = (mm & BOARD_EXT_ORG16) ? 2 : 1;
  int expected = first;  // the address the next block must start at
  for (;;) {
    const auto marker = line.readByte();
    if (!marker) {
      r.fault = QStringLiteral("no more bytes after %1 data bytes").arg(r.data.size());
      return r;
    }
    if (*marker == BOARD_EXT_REPLY_END) {
      const auto status = line.readByte();
      r.status = status ? *status : -1;
      if (expected != first + count) r.fault = QStringLiteral("end after address %1").arg(expected);
      return r;
    }
    if (*marker != BOARD_EXT_REPLY_BLOCK) {
      r.fault = QStringLiteral("0x%1 where a block or the end was due").arg(*marker, 2, 16, QLatin1Char('0'));
      return r;
    }
    const QByteArray head = line.read(3);
    if (head.size() != 3) {
      r.fault = QStringLiteral("block header cut short");
      return r;
    }
    const int address = (uint8_t(head[0]) << 8) | uint8_t(head[1]);
    const int length = uint8_t(head[2]);
    const QByteArray data = line.read(length);
    const QByteArray check = line.read(2);
    if (data.size() != length || check.size() != 2) {
      r.fault = QStringLiteral("block at %1 cut short").arg(address);
      return r;
    }
    if (crc16(head + data) != ((uint8_t(check[0]) << 8) | uint8_t(check[1]))) {
      r.badBlocks.push_back(expected);
    } else if (address != expected || length == 0 || length > BOARD_EXT_BLOCK_BYTES || length % unitBytes) {
      r.fault = QStringLiteral("block at %1 of %2 bytes where %3 was due").arg(address).arg(length).arg(expected);
      return r;
    }
    r.data += data;
    expected += length / unitBytes;
  }
}

// A streamed read as a host does it: a block whose check fails is asked for once more.
QByteArray readChecked(RawLine& line, int mm, int first, int count, int flags, QString& fault) {
  ReadResult r = streamedRead(line, mm, first, count, flags);
  fault = r.fault;
  if (!fault.isEmpty()) return {};
  const int unitBytes = (mm & BOARD_EXT_ORG16) ? 2 : 1;
  const int blockUnits = BOARD_EXT_BLOCK_BYTES / unitBytes;
  for (int bad : r.badBlocks) {
    const int units = std::min(blockUnits, first + count - bad);
    const ReadResult again = streamedRead(line, mm, bad, units, flags);
    if (!again.fault.isEmpty() || !again.badBlocks.empty()) {
      fault = QStringLiteral("block at %1 failed twice").arg(bad);
      return {};
    }
    r.data.replace((bad - first) * unitBytes, units * unitBytes, again.data);
  }
  return r.data;
}

struct Answer {
  int status;
  int address;
  bool operator==(const Answer&) const = default;
};

QByteArray block(const QByteArray& data) {
  const QByteArray body = QByteArray(1, static_cast<char>(data.size())) + data;
  return body + be16(crc16(body));
}

Answer readAnswer(RawLine& line) {
  const QByteArray a = line.read(4);
  if (a.size() != 4 || uint8_t(a[0]) != BOARD_EXT_REPLY_WRITTEN) return {-1, -1};
  return {uint8_t(a[1]), (uint8_t(a[2]) << 8) | uint8_t(a[3])};
}

// A streamed write as a host does it: block k+1 goes out while block k is programmed,
// never more than two unanswered. `spoil` is the index of a block sent with a wrong
// CRC (-1: none). Returns the answers, up to the first that is not 00.
// `cut`: the host stops after this many bytes of the blocks (-1: it sends them all).
std::vector<Answer> streamedWrite(RawLine& line, int mm, int first, const QByteArray& data, int spoil = -1,
                                  int cut = -1) {
  const int unitBytes = (mm & BOARD_EXT_ORG16) ? 2 : 1;
  std::vector<QByteArray> blocks;
  for (int at = 0; at < data.size(); at += BOARD_EXT_BLOCK_BYTES) {
    QByteArray b = block(data.mid(at, BOARD_EXT_BLOCK_BYTES));
    if (int(blocks.size()) == spoil) b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 0x40);
    blocks.push_back(b);
  }
  std::vector<Answer> answers;
  if (!line.send(request(BOARD_EXT_WRITE, rangeParams(mm, first, int(data.size()) / unitBytes)))) return answers;
  size_t sent = 0;
  if (cut >= 0) {
    line.send(blocks[0].left(cut));
    answers.push_back(readAnswer(line));
    return answers;
  }
  while (answers.size() < blocks.size()) {
    while (sent < blocks.size() && sent < answers.size() + 2) line.send(blocks[sent++]);
    answers.push_back(readAnswer(line));
    if (answers.back().status != BOARD_EXT_WRITE_OK) break;
  }
  return answers;
}

// The board answers the probe, back to taking frames, and its log shows no bus
// violation up to it (the probe's log line counts them after everything before it):
// the marker that ends every test. The probe fits every part, whatever its width.
#define VERIFY_BOARD_STILL_FINE(sim, line)                                                            \
  do {                                                                                                \
    QVERIFY((line).send(request(BOARD_EXT_PROBE)));                                                   \
    QCOMPARE((line).read(BOARD_EXT_INFO_BYTES).left(3).toHex(), QByteArray("a54b56"));               \
    QCOMPARE(violationsLogged(sim), 0);                                                               \
    QVERIFY2((sim).running(), "the board stopped at a bus violation");                                \
  } while (0)

struct Part {
  const char* name;
  int type;
  bool org16;
};

// Every type in eight-bit organisation, the smallest and the largest in sixteen-bit.
const Part kParts[] = {{"9346", 0, false}, {"9356", 1, false}, {"9366", 2, false}, {"9376", 3, false},
                       {"9386", 4, false}, {"9346 x16", 0, true}, {"9386 x16", 4, true}};

QStringList partOptions(const Part& part) {
  QStringList options{"--type", chipName(part.type)};
  if (part.org16) options << "--org" << "16";
  return options;
}

}  // namespace

class BoardExtensionTest : public QObject {
  Q_OBJECT

 private slots:
  void probeTellsVersionSpeedAndAbilities_data();
  void probeTellsVersionSpeedAndAbilities();
  void streamedReadAndWriteAtBothEnds_data();
  void streamedReadAndWriteAtBothEnds();
  void sequentialFlagDecidesHowThePartIsClocked();
  void emptySocketIsReportedByTheEndRecordAndTheLed();
  void blockSpoiltOnTheLineIsAskedForAgain_data();
  void blockSpoiltOnTheLineIsAskedForAgain();
  void failedWriteIsAnsweredWithItsAddress_data();
  void failedWriteIsAnsweredWithItsAddress();
  void frameBehindAFailedWriteIsDroppedWithIt();
  void badParametersAreRefused_data();
  void badParametersAreRefused();
  void detection_data();
  void detection();
  void threeByteFramesOnASixteenBitPart_data();
  void threeByteFramesOnASixteenBitPart();
  void requestLoggedAsOnKorvaneSim_data();
  void requestLoggedAsOnKorvaneSim();
};

void BoardExtensionTest::probeTellsVersionSpeedAndAbilities_data() {
  QTest::addColumn<QString>("firmware");
  QTest::addColumn<int>("speed");  // termios code
  QTest::addColumn<quint32>("baud");
  QTest::newRow("9600") << "9600" << int(B9600) << quint32(9600);
  QTest::newRow("500000") << "500000" << int(B500000) << quint32(500000);
  QTest::newRow("1000000") << "1000000" << int(B1000000) << quint32(1000000);
}

void BoardExtensionTest::probeTellsVersionSpeedAndAbilities() {
  QFETCH(QString, firmware);
  QFETCH(int, speed);
  QFETCH(quint32, baud);
  QCOMPARE(crc16("123456789"), uint16_t{0x29B1});  // the host's check is the agreed one

  SimProcess sim;
  QVERIFY2(sim.start({"--firmware", firmware, "--strict"}, avrBoard()), qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), speed_t(speed)));
  QVERIFY(line.send(request(BOARD_EXT_PROBE)));
  const QByteArray info = line.read(BOARD_EXT_INFO_BYTES);
  QCOMPARE(info.size(), BOARD_EXT_INFO_BYTES);
  QByteArray want;
  want += char(BOARD_EXT_REPLY_INFO);
  want += "KV";
  want += char(BOARD_EXT_VERSION);
  want += be16(int(baud >> 16)) + be16(int(baud & 0xFFFF));
  want += char(0x1F);  // streamed read and write, detection, sixteen-bit parts, sequential reads
  want += char(BOARD_EXT_BLOCK_BYTES);
  want += be16(crc16(want.mid(1)));
  QCOMPARE(info.toHex(' '), want.toHex(' '));
  QVERIFY(!line.byteWaiting() || !line.readByte(100).has_value());
  VERIFY_BOARD_STILL_FINE(sim, line);

  // Both probes logged, each with what its answer says.
  const std::vector<QJsonObject> probes = loggedLines(sim, {"PROBE"});
  QCOMPARE(probes.size(), size_t(2));
  for (const QJsonObject& o : probes) {
    const QJsonObject want = QJsonObject{{"frame", "00014B"}, {"reply", "A5"}, {"version", 1},
                                         {"baud", qint64(baud)}, {"capabilities", "1F"}, {"block", 64}};
    QCOMPARE(compact(pick(o, want.keys())), compact(want));
  }
}

void BoardExtensionTest::streamedReadAndWriteAtBothEnds_data() {
  QTest::addColumn<int>("part");
  for (int i = 0; i < int(std::size(kParts)); ++i) QTest::newRow(kParts[i].name) << i;
}

void BoardExtensionTest::streamedReadAndWriteAtBothEnds() {
  // Reads and writes of 70 units at the first and at the last address: more than a
  // block, so the second block is received while the first is programmed, and a lost
  // or misplaced address bit (the don't-care bit of the 9356 and 9376, the one bit
  // fewer of a sixteen-bit part) shows at one end or the other.
  QFETCH(int, part);
  const Part& p = kParts[part];
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard(partOptions(p) + QStringList{"--init", "random:31"}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  QByteArray expected = sim.chip();
  const int size = korvane::protocol::chipSize(p.type);
  QCOMPARE(expected.size(), size);
  const int unitBytes = p.org16 ? 2 : 1;
  const int units = size / unitBytes;
  const int mm = p.type | (p.org16 ? BOARD_EXT_ORG16 : 0);
  const int count = std::min(70, units / 2);

  for (int flags : {0, int(BOARD_EXT_SEQUENTIAL)}) {
    for (int first : {0, units - count}) {
      const ReadResult r = streamedRead(line, mm, first, count, flags);
      QVERIFY2(r.fault.isEmpty(), qPrintable(r.fault));
      QVERIFY(r.badBlocks.empty());
      QCOMPARE(r.status, 0);
      QCOMPARE(r.data.toHex(), expected.mid(first * unitBytes, count * unitBytes).toHex());
    }
  }
  // The whole chip in one request, sequentially.
  QString fault;
  QCOMPARE(readChecked(line, mm, 0, units, BOARD_EXT_SEQUENTIAL, fault).toHex(), expected.toHex());
  QVERIFY2(fault.isEmpty(), qPrintable(fault));

  // A sixteen-bit part takes no three-byte frame: the board enables it itself.
  if (!p.org16) QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, p.type)), std::optional<uint8_t>(1));
  for (int first : {0, units - count}) {
    const QByteArray data = korvane::testing::randomBytes(count * unitBytes, quint32(first + 1));
    const std::vector<Answer> answers = streamedWrite(line, mm, first, data);
    std::vector<Answer> want;
    for (int done = 0; done < count;) {
      done = std::min(count, done + BOARD_EXT_BLOCK_BYTES / unitBytes);
      want.push_back({BOARD_EXT_WRITE_OK, first + done});
    }
    QVERIFY(answers == want);
    expected.replace(first * unitBytes, data.size(), data);
    QCOMPARE(sim.chip().toHex(), expected.toHex());
  }
  QCOMPARE(readChecked(line, mm, 0, units, 0, fault).toHex(), expected.toHex());
  if (!p.org16) QCOMPARE(line.exchange(frameBytes(Instruction::Ewds, p.type)), std::optional<uint8_t>(6));
  VERIFY_BOARD_STILL_FINE(sim, line);

  // The log follows the requests and never takes their bytes for frames: four reads,
  // the whole chip, two writes, the last read and the probe, with EWEN and EWDS around
  // the writes of an eight-bit part.
  QStringList want{"STREAM-READ", "STREAM-READ", "STREAM-READ", "STREAM-READ", "STREAM-READ"};
  if (!p.org16) want << "EWEN";
  want << "STREAM-WRITE" << "STREAM-WRITE" << "STREAM-READ";
  if (!p.org16) want << "EWDS";
  want << "PROBE";
  QCOMPARE(loggedOps(sim), want);

  // Each request's line tells its range and how its reply went.
  const QStringList members{"type", "org", "addr", "count", "sequential", "blocks", "bytes", "bad_blocks", "status", "at"};
  const int typeNumber = chipName(p.type).toInt();
  const int org = p.org16 ? 16 : 8;
  const int blockUnits = BOARD_EXT_BLOCK_BYTES / unitBytes;
  auto blocksOf = [blockUnits](int n) { return (n + blockUnits - 1) / blockUnits; };
  std::vector<QJsonObject> wantLines;
  for (bool sequential : {false, true}) {
    for (int first : {0, units - count})
      wantLines.push_back({{"type", typeNumber}, {"org", org}, {"addr", first}, {"count", count},
                           {"sequential", sequential}, {"blocks", blocksOf(count)}, {"bytes", count * unitBytes},
                           {"bad_blocks", 0}, {"status", "00"}});
  }
  wantLines.push_back({{"type", typeNumber}, {"org", org}, {"addr", 0}, {"count", units}, {"sequential", true},
                       {"blocks", blocksOf(units)}, {"bytes", size}, {"bad_blocks", 0}, {"status", "00"}});
  for (int first : {0, units - count})
    wantLines.push_back({{"type", typeNumber}, {"org", org}, {"addr", first}, {"count", count},
                         {"blocks", blocksOf(count)}, {"status", "00"}, {"at", first + count}});
  wantLines.push_back({{"type", typeNumber}, {"org", org}, {"addr", 0}, {"count", units}, {"sequential", false},
                       {"blocks", blocksOf(units)}, {"bytes", size}, {"bad_blocks", 0}, {"status", "00"}});
  const std::vector<QJsonObject> lines = loggedLines(sim, {"STREAM-READ", "STREAM-WRITE"});
  QCOMPARE(lines.size(), wantLines.size());
  for (size_t i = 0; i < lines.size(); ++i) QCOMPARE(compact(pick(lines[i], members)), compact(wantLines[i]));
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
      const ReadResult r = streamedRead(line, 0, 0, 128, flags);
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
  const ReadResult r = streamedRead(line, 0, 0, 128);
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

void BoardExtensionTest::failedWriteIsAnsweredWithItsAddress_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<bool>("ewen");
  QTest::addColumn<int>("spoil");      // block sent with a wrong CRC, -1 none
  QTest::addColumn<int>("cut");        // the host stops after this many bytes, -1 never
  QTest::addColumn<int>("written");    // bytes from 40 on the chip holds afterwards
  QTest::addColumn<int>("status");
  QTest::addColumn<int>("address");    // of the failing answer
  QTest::addColumn<int>("okBlocks");   // answers 00 before it
  // 120 bytes from 40: blocks 40..103 and 104..159.
  const QStringList none;
  QTest::newRow("a protected byte in the first block") << QStringList{"--protect", "100-100"} << true << -1 << -1
                                                       << 60 << int(BOARD_REPLY_NOT_PROGRAMMED) << 100 << 0;
  QTest::newRow("a protected byte in the second block") << QStringList{"--protect", "150-159"} << true << -1 << -1
                                                        << 110 << int(BOARD_REPLY_NOT_PROGRAMMED) << 150 << 1;
  QTest::newRow("write-disabled: no EWEN") << none << false << -1 << -1 << 0 << int(BOARD_REPLY_NOT_PROGRAMMED) << 40
                                           << 0;
  QTest::newRow("second block spoilt") << none << true << 1 << -1 << 64 << int(BOARD_EXT_WRITE_CRC) << 104 << 1;
  QTest::newRow("first block spoilt") << none << true << 0 << -1 << 0 << int(BOARD_EXT_WRITE_CRC) << 40 << 0;
  // The length byte and 20 data bytes, then nothing: the 21st byte is waited for.
  QTest::newRow("the host stops in the middle of a block") << none << true << -1 << 21 << 0
                                                           << int(BOARD_EXT_WRITE_IDLE) << 60 << 0;
  QTest::newRow("a block longer than 64 bytes") << none << true << -1 << -2 << 0 << int(BOARD_EXT_WRITE_CRC) << 40
                                                << 0;
}

void BoardExtensionTest::failedWriteIsAnsweredWithItsAddress() {
  QFETCH(QStringList, options);
  QFETCH(bool, ewen);
  QFETCH(int, spoil);
  QFETCH(int, cut);
  QFETCH(int, written);
  QFETCH(int, status);
  QFETCH(int, address);
  QFETCH(int, okBlocks);
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard(QStringList{"--type", "9366", "--init", "random:41"} + options), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  QByteArray expected = sim.chip();
  if (ewen) QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 2)), std::optional<uint8_t>(1));

  const QByteArray data = korvane::testing::randomBytes(120, 43);
  std::vector<Answer> answers;
  if (cut == -2) {
    // 65 data bytes behind a length of 65: no block may be that long.
    QVERIFY(line.send(request(BOARD_EXT_WRITE, rangeParams(2, 40, 120)) + block(data.left(65))));
    answers.push_back(readAnswer(line));
  } else {
    answers = streamedWrite(line, 2, 40, data, spoil, cut);
  }
  std::vector<Answer> want;
  for (int i = 0; i < okBlocks; ++i) want.push_back({BOARD_EXT_WRITE_OK, 40 + 64 * (i + 1)});
  want.push_back({status, address});
  QVERIFY2(answers == want, qPrintable(QStringLiteral("last answer %1 at %2")
                                           .arg(answers.empty() ? -1 : answers.back().status, 0, 16)
                                           .arg(answers.empty() ? -1 : answers.back().address)));
  expected.replace(40, written, data.left(written));
  QCOMPARE(sim.chip().toHex(), expected.toHex());

  // The rest of the write is dropped until the line is quiet; then frames again.
  QVERIFY(!line.readByte(100).has_value());
  VERIFY_BOARD_STILL_FINE(sim, line);

  // One line for the write, with its last answer, and none for its blocks: the
  // marker's line comes right after it.
  QCOMPARE(loggedOps(sim), ewen ? QStringList({"EWEN", "STREAM-WRITE", "PROBE"}) : QStringList({"STREAM-WRITE", "PROBE"}));
  const QJsonObject write = loggedLines(sim, {"STREAM-WRITE"}).front();
  const QJsonObject wantWrite{{"params", "020028007800"}, {"type", 9366}, {"org", 8}, {"addr", 40}, {"count", 120},
                              {"reply", "A8"}, {"blocks", okBlocks + 1},
                              {"status", QString::number(status, 16).toUpper()}, {"at", address}, {"violations", 0}};
  QCOMPARE(compact(pick(write, wantWrite.keys())), compact(wantWrite));
  QVERIFY(write.value(QLatin1String("led")).isBool());
}

void BoardExtensionTest::frameBehindAFailedWriteIsDroppedWithIt() {
  // A host that does not wait for the answers: both blocks and a READ frame at once.
  // The first cell is refused; the firmware drops everything after it until the line
  // is quiet, the READ too, which then has neither a reply nor a log line.
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard({"--type", "9366", "--init", "random:83", "--protect", "40-40"}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 2)), std::optional<uint8_t>(1));
  const QByteArray data = korvane::testing::randomBytes(120, 89);
  QVERIFY(line.send(request(BOARD_EXT_WRITE, rangeParams(2, 40, 120)) + block(data.left(64)) + block(data.mid(64)) +
                    frameBytes(Instruction::Read, 2, 0x42)));
  QVERIFY(readAnswer(line) == (Answer{BOARD_REPLY_NOT_PROGRAMMED, 40}));
  QVERIFY(!line.readByte(100).has_value());
  VERIFY_BOARD_STILL_FINE(sim, line);
  QCOMPARE(loggedOps(sim), QStringList({"EWEN", "STREAM-WRITE", "PROBE"}));
  const QJsonObject write = loggedLines(sim, {"STREAM-WRITE"}).front();
  QCOMPARE(compact(pick(write, {"blocks", "status", "at"})),
           compact(QJsonObject{{"blocks", 1}, {"status", "EA"}, {"at", 40}}));
}

void BoardExtensionTest::badParametersAreRefused_data() {
  QTest::addColumn<QByteArray>("sent");
  QTest::addColumn<QByteArray>("reply");
  const QByteArray refused = QByteArray::fromHex("AFEE");
  QTest::newRow("read: type 5") << request(BOARD_EXT_READ, rangeParams(5, 0, 1)) << refused;
  QTest::newRow("read: no bytes") << request(BOARD_EXT_READ, rangeParams(0, 0, 0)) << refused;
  QTest::newRow("read: one past the end") << request(BOARD_EXT_READ, rangeParams(0, 100, 29)) << refused;
  QTest::newRow("read: x16 past the end") << request(BOARD_EXT_READ, rangeParams(0x80, 64, 1)) << refused;
  QTest::newRow("read: unknown flag") << request(BOARD_EXT_READ, rangeParams(0, 0, 1, 2)) << refused;
  QTest::newRow("write: flag byte set") << request(BOARD_EXT_WRITE, rangeParams(0, 0, 1, 1)) << refused;
  QTest::newRow("write: past the end") << request(BOARD_EXT_WRITE, rangeParams(4, 2047, 2)) << refused;
  // The host sends the block before it has the answer: dropped, never three-byte frames.
  QTest::newRow("write: past the end, its block on its way")
      << request(BOARD_EXT_WRITE, rangeParams(4, 2047, 2)) + block(QByteArray::fromHex("5A5B")) << refused;
  QTest::newRow("detect: a parameter set") << request(BOARD_EXT_DETECT, QByteArray::fromHex("000000000001"))
                                           << refused;
  // Any other 00 01 C is no request: three bytes that are no instruction, as ever.
  QTest::newRow("header of no request") << request('X') << QByteArray::fromHex("EE");
}

namespace {

// What the log says of the refused request, after the EWEN before it.
QJsonObject refusalLogged(const SimProcess& sim) {
  const std::vector<korvane::testing::LoggedFrame> frames = sim.frames();
  return frames.size() >= 2 ? frames[1].json : QJsonObject();
}

}  // namespace

void BoardExtensionTest::badParametersAreRefused() {
  QFETCH(QByteArray, sent);
  QFETCH(QByteArray, reply);
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard({"--init", "random:47"}), avrBoard()), qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  const QByteArray contents = sim.chip();
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(1));
  QVERIFY(line.send(sent));
  QCOMPARE(line.read(int(reply.size())).toHex(), reply.toHex());
  QVERIFY(!line.readByte(100).has_value());  // nothing more, and the line quiet for a refused write
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x42)), std::optional<uint8_t>(contents[0x42]));
  QCOMPARE(sim.chip(), contents);
  VERIFY_BOARD_STILL_FINE(sim, line);

  // Logged as the request it is, with the refusal; a header of no request as three
  // bytes that are no instruction.
  static const QMap<char, QString> kOps{{char(BOARD_EXT_READ), "STREAM-READ"},
                                        {char(BOARD_EXT_WRITE), "STREAM-WRITE"},
                                        {char(BOARD_EXT_DETECT), "DETECT"}};
  const QString op = kOps.value(sent[2], QStringLiteral("INVALID"));
  QCOMPARE(loggedOps(sim), QStringList({"EWEN", op, "READ", "PROBE"}));
  const QJsonObject refusal = refusalLogged(sim);
  QCOMPARE(refusal.value(QLatin1String("frame")).toString(), QString(sent.left(3).toHex().toUpper()));
  QCOMPARE(refusal.value(QLatin1String("reply")).toString(), QString(reply.left(1).toHex().toUpper()));
  if (op == QLatin1String("INVALID")) {
    QVERIFY(!refusal.contains(QLatin1String("error")));
  } else {
    QCOMPARE(refusal.value(QLatin1String("params")).toString(),
             QString(sent.mid(3, BOARD_EXT_PARAM_BYTES).toHex().toUpper()));
    QCOMPARE(refusal.value(QLatin1String("error")).toString(), QStringLiteral("EE"));
  }
}

void BoardExtensionTest::detection_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<int>("halves");  // contents: 0 random, 1 both halves alike, 2 alike but the last byte
  QTest::addColumn<QByteArray>("answer");
  const auto row = [](const char* name, QStringList options, int halves, const char* hex) {
    QTest::newRow(name) << options << halves << QByteArray::fromHex(hex);
  };
  row("9346", {"--type", "9346"}, 0, "A9000700FF");
  // A 9356 ignores its top address bit: both halves of a 9366 read alike.
  row("9356", {"--type", "9356"}, 0, "A901090102");
  row("9366", {"--type", "9366"}, 0, "A9000902FF");
  row("9376", {"--type", "9376"}, 0, "A9010B0304");
  row("9386", {"--type", "9386"}, 0, "A9000B04FF");
  row("9386 holding the same bytes twice", {"--type", "9386"}, 1, "A9010B0304");
  row("9386, halves alike but for the last byte", {"--type", "9386"}, 2, "A9000B04FF");
  row("9346 x16", {"--type", "9346", "--org", "16"}, 0, "A9000680FF");
  row("9356 x16", {"--type", "9356", "--org", "16"}, 0, "A901088182");
  row("9386 x16", {"--type", "9386", "--org", "16"}, 0, "A9000A84FF");
  row("9366 x16, halves alike but for the last word", {"--type", "9366", "--org", "16"}, 2, "A9000882FF");
  row("no chip", {"--chip", "absent"}, 0, "A9020CFFFF");
}

void BoardExtensionTest::detection() {
  QFETCH(QStringList, options);
  QFETCH(int, halves);
  QFETCH(QByteArray, answer);
  QStringList init{"--init", "random:53"};
  QTemporaryDir dir;
  if (halves) {
    const int type = int(QStringList{"9346", "9356", "9366", "9376", "9386"}.indexOf(options.at(1)));
    const int size = korvane::protocol::chipSize(type);
    QByteArray half = korvane::testing::randomBytes(size / 2, 59);
    QByteArray contents = half + half;
    if (halves == 2) contents[size - 1] = static_cast<char>(contents[size - 1] ^ 0x80);
    QFile file(dir.filePath("chip.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == size);
    file.close();
    init = {"--init", "file:" + file.fileName()};
  }
  SimProcess sim;
  QVERIFY2(sim.start(fastBoard(options + init), avrBoard()), qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  const QByteArray contents = sim.chip();
  QVERIFY(line.send(request(BOARD_EXT_DETECT, QByteArray(6, '\0'))));
  QCOMPARE(line.read(5).toHex(' '), answer.toHex(' '));
  QCOMPARE(sim.chip(), contents);  // detection only reads
  VERIFY_BOARD_STILL_FINE(sim, line);

  // The log tells the answer: its status, the bits counted and the candidates.
  QJsonArray candidates;
  for (int i = 3; i < 5; ++i) {
    const int m = uint8_t(answer[i]);
    if (m == 0xFF) continue;
    candidates.append(QJsonObject{{"type", chipName(m & ~BOARD_EXT_ORG16).toInt()},
                                  {"org", (m & BOARD_EXT_ORG16) ? 16 : 8}});
  }
  const QJsonObject want{{"n", 1},
                         {"frame", "000144"},
                         {"op", "DETECT"},
                         {"params", "000000000000"},
                         {"reply", "A9"},
                         {"status", QString(answer.mid(1, 1).toHex().toUpper())},
                         {"bits", int(uint8_t(answer[2]))},
                         {"candidates", candidates},
                         {"violations", 0},
                         {"led", answer[1] == char(BOARD_EXT_DETECT_NONE)}};
  QCOMPARE(loggedOps(sim), QStringList({"DETECT", "PROBE"}));
  QCOMPARE(compact(sim.frames().front().json), compact(want));
}

void BoardExtensionTest::threeByteFramesOnASixteenBitPart_data() {
  QTest::addColumn<int>("type");
  QTest::newRow("9346") << 0;
  QTest::newRow("9386") << 4;
}

void BoardExtensionTest::threeByteFramesOnASixteenBitPart() {
  // ORG left open: the frames assume bytes, the part has one address bit fewer and
  // shifts words. A READ gives bits of the word at address >> 1 (its top bit taken for
  // the dummy 0, the next eight as the byte); a WRITE is too short for the part, which
  // programs nothing: EA. The chip model reports the wrong bit counts, so no --strict.
  QFETCH(int, type);
  SimProcess sim;
  QVERIFY2(sim.start({"--firmware", "1000000", "--type", chipName(type), "--org", "16", "--init", "random:61"},
                     avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  const QByteArray contents = sim.chip();
  const int size = korvane::protocol::chipSize(type);
  for (int address : {0, 1, 2, 0x2B, size - 2, size - 1}) {
    const int wordAddress = address >> 1;
    const int word = (uint8_t(contents[2 * wordAddress]) << 8) | uint8_t(contents[2 * wordAddress + 1]);
    QCOMPARE(line.exchange(frameBytes(Instruction::Read, type, address)),
             std::optional<uint8_t>(static_cast<uint8_t>(word >> 7)));
  }
  line.exchange(frameBytes(Instruction::Ewen, type));
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, type, 4, 0x5A)),
           std::optional<uint8_t>(BOARD_REPLY_NOT_PROGRAMMED));
  QCOMPARE(sim.chip(), contents);
  QVERIFY(sim.running());
}

void BoardExtensionTest::requestLoggedAsOnKorvaneSim_data() {
  // Each request on korvane-avr-board and on korvane-sim, at 1000000 baud: the same
  // line from both, korvane-avr-board's with its "violations" and "led" added.
  QTest::addColumn<bool>("avr");
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<int>("ewen");  // the type of an EWEN frame sent first, -1 none
  QTest::addColumn<QByteArray>("sent");
  QTest::addColumn<int>("replyBytes");
  QTest::addColumn<QByteArray>("logged");  // the request's line, without the board's own members
  QTest::addColumn<int>("led");            // korvane-avr-board's "led": 0, 1, or -1 when the write's end decides

  struct Case {
    const char* name;
    QStringList chip;     // both boards
    QStringList avrOnly;  // korvane-avr-board's way of saying the same
    QStringList simOnly;
    int ewen;
    QByteArray sent;
    int replyBytes;
    const char* logged;
    int led;
  };
  const QByteArray data = korvane::testing::randomBytes(120, 79);
  const Case cases[] = {
      {"probe", {}, {}, {}, -1, request(BOARD_EXT_PROBE), BOARD_EXT_INFO_BYTES,
       R"({"n":1,"frame":"00014B","op":"PROBE","reply":"A5","version":1,"baud":1000000,"capabilities":"1F","block":64})",
       0},
      // Blocks of 64 and 36 bytes, then the end record.
      {"sequential read over two blocks", {"--type", "9366"}, {}, {}, -1,
       request(BOARD_EXT_READ, rangeParams(2, 300, 100, BOARD_EXT_SEQUENTIAL)), 70 + 42 + 2,
       R"({"n":1,"frame":"000152","op":"STREAM-READ","params":"02012C006401","type":9366,"org":8,"addr":300,
           "count":100,"sequential":true,"reply":"A6","blocks":2,"bytes":100,"bad_blocks":0,"status":"00"})",
       0},
      {"sixteen-bit read, one address at a time", {"--type", "9386", "--org", "16"}, {}, {}, -1,
       request(BOARD_EXT_READ, rangeParams(0x84, 1000, 24)), 54 + 2,
       R"({"n":1,"frame":"000152","op":"STREAM-READ","params":"8403E8001800","type":9386,"org":16,"addr":1000,
           "count":24,"sequential":false,"reply":"A6","blocks":1,"bytes":48,"bad_blocks":0,"status":"00"})",
       0},
      {"read of an empty socket", {"--chip", "absent"}, {}, {}, -1, request(BOARD_EXT_READ, rangeParams(0, 0, 16)),
       22 + 2,
       R"({"n":1,"frame":"000152","op":"STREAM-READ","params":"000000001000","type":9346,"org":8,"addr":0,
           "count":16,"sequential":false,"reply":"A6","blocks":1,"bytes":16,"bad_blocks":0,"status":"01"})",
       1},
      {"read refused: type 5", {}, {}, {}, -1, request(BOARD_EXT_READ, rangeParams(5, 0, 1)), 2,
       R"({"n":1,"frame":"000152","op":"STREAM-READ","params":"050000000100","type":null,"org":8,"addr":0,
           "count":1,"sequential":false,"reply":"AF","error":"EE"})",
       0},
      // The first block is written, the second refused at its cell 150.
      {"write with a refused cell", {"--type", "9366"}, {"--protect", "150-150"}, {"--stuck", "96"}, 2,
       request(BOARD_EXT_WRITE, rangeParams(2, 40, 120)) + block(data.left(64)) + block(data.mid(64)), 8,
       R"({"n":2,"frame":"000157","op":"STREAM-WRITE","params":"020028007800","type":9366,"org":8,"addr":40,
           "count":120,"reply":"A8","blocks":2,"status":"EA","at":150})",
       -1},
      {"sixteen-bit write", {"--type", "9386", "--org", "16"}, {}, {}, -1,
       request(BOARD_EXT_WRITE, rangeParams(0x84, 256, 40)) + block(data.left(64)) + block(data.mid(64, 16)), 8,
       R"({"n":1,"frame":"000157","op":"STREAM-WRITE","params":"840100002800","type":9386,"org":16,"addr":256,
           "count":40,"reply":"A8","blocks":2,"status":"00","at":296})",
       -1},
      {"write refused: flag byte set", {}, {}, {}, 0, request(BOARD_EXT_WRITE, rangeParams(0, 0, 1, 1)), 2,
       R"({"n":2,"frame":"000157","op":"STREAM-WRITE","params":"000000000101","type":9346,"org":8,"addr":0,
           "count":1,"reply":"AF","error":"EE"})",
       -1},
      {"detection of two candidates", {"--type", "9356"}, {}, {}, -1, request(BOARD_EXT_DETECT, QByteArray(6, '\0')),
       5,
       R"({"n":1,"frame":"000144","op":"DETECT","params":"000000000000","reply":"A9","status":"01","bits":9,
           "candidates":[{"type":9356,"org":8},{"type":9366,"org":8}]})",
       0},
      {"detection of a sixteen-bit part", {"--type", "9386", "--org", "16"}, {}, {}, -1,
       request(BOARD_EXT_DETECT, QByteArray(6, '\0')), 5,
       R"({"n":1,"frame":"000144","op":"DETECT","params":"000000000000","reply":"A9","status":"00","bits":10,
           "candidates":[{"type":9386,"org":16}]})",
       0},
      {"detection of an empty socket", {"--chip", "absent"}, {}, {}, -1, request(BOARD_EXT_DETECT, QByteArray(6, '\0')),
       5,
       R"({"n":1,"frame":"000144","op":"DETECT","params":"000000000000","reply":"A9","status":"02","bits":12,
           "candidates":[]})",
       1},
  };
  for (const Case& c : cases) {
    for (const bool avr : {true, false}) {
      const QStringList options =
          QStringList{"--init", "random:73"} + c.chip + (avr ? c.avrOnly : c.simOnly);
      QTest::newRow(qPrintable(QStringLiteral("%1 on %2").arg(c.name, avr ? "korvane-avr-board" : "korvane-sim")))
          << avr << options << c.ewen << c.sent << c.replyBytes << QByteArray(c.logged) << c.led;
    }
  }
}

void BoardExtensionTest::requestLoggedAsOnKorvaneSim() {
  QFETCH(bool, avr);
  QFETCH(QStringList, options);
  QFETCH(int, ewen);
  QFETCH(QByteArray, sent);
  QFETCH(int, replyBytes);
  QFETCH(QByteArray, logged);
  QFETCH(int, led);
  SimProcess sim;
  const bool started = avr ? sim.start(fastBoard(options), avrBoard())
                           : sim.start(QStringList{"--baud", "1000000"} + options);
  QVERIFY2(started, qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath(), B1000000));
  if (ewen >= 0) QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, ewen)), std::optional<uint8_t>(1));
  QVERIFY(line.send(sent));
  QCOMPARE(line.read(replyBytes).size(), replyBytes);
  // Nothing more, and the line quiet before the marker for a write that failed.
  QVERIFY(!line.readByte(100).has_value());
  QVERIFY(line.send(request(BOARD_EXT_PROBE)));
  QCOMPARE(line.read(BOARD_EXT_INFO_BYTES).left(3).toHex(), QByteArray("a54b56"));

  // The request's line, then the marker's: nothing of the reply or of a write's blocks
  // is taken for a frame.
  const QJsonObject want = QJsonDocument::fromJson(logged).object();
  QVERIFY(!want.isEmpty());
  const std::vector<korvane::testing::LoggedFrame> frames = sim.frames();
  QCOMPARE(int(frames.size()), want.value(QLatin1String("n")).toInt() + 1);
  if (ewen >= 0) QCOMPARE(frames.front().op, QStringLiteral("EWEN"));
  QCOMPARE(frames.back().op, QStringLiteral("PROBE"));
  QCOMPARE(frames.back().n, want.value(QLatin1String("n")).toInt() + 1);
  QJsonObject got = frames[frames.size() - 2].json;
  if (avr) {
    QCOMPARE(got.take(QLatin1String("violations")).toInt(-1), 0);
    const QJsonValue lit = got.take(QLatin1String("led"));
    QVERIFY(lit.isBool());
    if (led >= 0) QCOMPARE(lit.toBool(), led == 1);
  }
  QCOMPARE(compact(got), compact(want));
  if (avr) QVERIFY2(sim.running(), "the board stopped at a bus violation");
}

QTEST_GUILESS_MAIN(BoardExtensionTest)
#include "test_board_extension.moc"
