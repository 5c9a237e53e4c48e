// korvane-sim's extension as a host meets it: requests written to the slave side of its
// pseudo-terminal, the records read back and taken apart by the protocol's own codec,
// and the board's log and dump compared with what went over the line.
#include <QtTest>

#include "board_link.h"
#include "protocol/board_extension.h"
#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "support/frame_for.h"
#include "support/raw_line.h"
#include "support/sim_process.h"

using namespace korvane;
using namespace korvane::protocol::ext;
using protocol::Instruction;
using testing::frameBytes;
using testing::RawLine;
using testing::SimProcess;

Q_DECLARE_METATYPE(korvane::protocol::ext::Range)

namespace {

#define START_SIM(sim, ...)                                            \
  do {                                                                 \
    QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).errorText())); \
  } while (0)

QByteArray bytes(std::span<const uint8_t> b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

QString typeName(int type) { return QString::fromLatin1(protocol::chipName(type).data(), 4); }

// How long the host waits after an answer but 00 before it sends again.
constexpr int kHostWaitMs = 100;
// The firmware's gap, so that the host's wait covers the board's quiet line.
const QStringList kFirmwareGap{"--gap-ms", QString::number(BOARD_FRAME_GAP_MS)};

struct ReadResult {
  std::vector<ReadStreamParser::Block> blocks;
  QByteArray data;  // of the blocks that check
  std::optional<uint8_t> end;
  std::optional<uint8_t> error;
  bool complete = false;
};

// Sends a streamed read and takes its answer until the end record, an error or
// silence.
ReadResult streamRead(RawLine& line, const Range& range, bool sendRaw = false,
                      const QByteArray& raw = {}) {
  ReadResult r;
  if (sendRaw) {
    line.send(raw);
  } else {
    const std::optional<std::vector<uint8_t>> request = readRequest(range);
    if (!request) return r;
    line.send(bytes(*request));
  }
  ReadStreamParser parser;
  while (!parser.finished()) {
    const std::optional<uint8_t> b = line.readByte(3000);
    if (!b) return r;
    for (const auto& item : parser.feed(std::span(&*b, 1))) {
      switch (item.kind) {
        case ReadStreamParser::Item::Kind::Block:
          r.blocks.push_back(item.block);
          if (item.block.crcOk) r.data += bytes(item.block.data);
          break;
        case ReadStreamParser::Item::Kind::End: r.end = item.status; break;
        case ReadStreamParser::Item::Kind::Error: r.error = item.status; break;
        case ReadStreamParser::Item::Kind::Garbage: return r;
      }
    }
  }
  r.complete = true;
  return r;
}

// Sends a streamed write of data, never more than two blocks unanswered, and returns
// the answers up to the first that is not 00. blocks: the blocks to send (the data's
// own when empty).
std::vector<WriteAnswer> streamWrite(RawLine& line, const Range& range, const QByteArray& data,
                                     std::vector<std::vector<uint8_t>> blocks = {}) {
  std::vector<WriteAnswer> answers;
  const std::optional<std::vector<uint8_t>> request = writeRequest(range);
  if (!request || !line.send(bytes(*request))) return answers;
  if (blocks.empty())
    blocks = writeBlocks(std::span(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())),
                         BOARD_EXT_BLOCK_BYTES, range.org16);
  size_t sent = 0;
  while (answers.size() < blocks.size()) {
    while (sent < blocks.size() && sent < answers.size() + 2) line.send(bytes(blocks[sent++]));
    const QByteArray a = line.read(4, 3000);
    const std::optional<WriteAnswer> answer =
        parseWriteAnswer(std::span(reinterpret_cast<const uint8_t*>(a.constData()), size_t(a.size())));
    if (!answer) break;
    answers.push_back(*answer);
    if (answer->status != BOARD_EXT_WRITE_OK) break;
  }
  return answers;
}

QByteArray pattern(int size, int seed) {
  QByteArray b(size, 0);
  for (int i = 0; i < size; ++i) b[i] = char((i * 37 + seed * 11 + (i >> 8)) & 0xFF);
  return b;
}

// A READ frame of address, its reply expected to be the chip's byte there: the board
// took nothing else in between and answers frames again.
#define MARKER_READ(line, type, address, chip)                                                 \
  QCOMPARE((line).exchange(frameBytes(Instruction::Read, (type), (address))),                  \
           std::optional<uint8_t>(uint8_t((chip)[(address)])))

}  // namespace

class SimExtensionTest : public QObject {
  Q_OBJECT

 private slots:
  void probe_data();
  void probe();
  void streamedRead_data();
  void streamedRead();
  void streamedReadRefused_data();
  void streamedReadRefused();
  void refusedWriteDropsItsBlock();
  void streamedReadOfEmptySocket();
  void streamedPacedByTheLineAndTheChip_data();
  void streamedPacedByTheLineAndTheChip();
  void streamedWrite_data();
  void streamedWrite();
  void streamedWriteRefused_data();
  void streamedWriteRefused();
  void detection_data();
  void detection();
  void corruptBlockIsCaughtAndReReadClean();
  void hangupInTheMiddleOfAStream();
  void threeByteFramesToSixteenBitPart();
};

void SimExtensionTest::probe_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<int>("baud");  // 0: a three-byte board
  QTest::newRow("default speed") << QStringList{} << int(BOARD_BAUD);
  QTest::newRow("--baud 115200") << QStringList{"--baud", "115200"} << 115200;
  QTest::newRow("--three-byte-only") << QStringList{"--three-byte-only"} << 0;
}

void SimExtensionTest::probe() {
  QFETCH(QStringList, options);
  QFETCH(int, baud);
  SimProcess sim;
  START_SIM(sim, options + QStringList{"--init", "random:5"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const protocol::Frame probeBytes = probeFrame();
  QVERIFY(line.send(bytes(probeBytes)));
  if (baud == 0) {
    // As any older board: EE, as to three bytes that are no instruction.
    QCOMPARE(line.readByte(), std::optional<uint8_t>(BOARD_REPLY_BAD_FRAME));
  } else {
    const QByteArray answer = line.read(BOARD_EXT_INFO_BYTES);
    const auto info =
        parseInfoRecord(std::span(reinterpret_cast<const uint8_t*>(answer.constData()), size_t(answer.size())));
    QVERIFY2(info, answer.toHex().constData());
    QCOMPARE(info->version, BOARD_EXT_VERSION);
    QCOMPARE(info->baud, uint32_t(baud));
    QCOMPARE(info->blockBytes, BOARD_EXT_BLOCK_BYTES);
    QVERIFY(info->can(BOARD_EXT_CAN_READ | BOARD_EXT_CAN_WRITE | BOARD_EXT_CAN_DETECT | BOARD_EXT_CAN_ORG16 |
                      BOARD_EXT_CAN_SEQUENTIAL));
  }
  // A header no request has is three bytes that are no instruction, even here.
  QCOMPARE(line.exchange(bytes(headerFrame(0x58))), std::optional<uint8_t>(BOARD_REPLY_BAD_FRAME));
  MARKER_READ(line, 0, 0x33, sim.chip());

  const auto log = sim.frames();
  QCOMPARE(log.size(), size_t{3});
  QCOMPARE(log[0].n, 1);
  QCOMPARE(log[0].frame, bytes(probeBytes));
  QCOMPARE(log[0].op, baud ? QStringLiteral("PROBE") : QStringLiteral("INVALID"));
  if (baud) {
    QCOMPARE(log[0].reply, std::optional<int>(BOARD_EXT_REPLY_INFO));
    QCOMPARE(log[0].json.value("baud").toInt(), baud);
  }
  QCOMPARE(log[1].op, QStringLiteral("INVALID"));
  QCOMPARE(log[1].reply, std::optional<int>(BOARD_REPLY_BAD_FRAME));
  QCOMPARE(log[2].n, 3);
  QCOMPARE(log[2].op, QStringLiteral("READ"));
}

void SimExtensionTest::streamedRead_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("org16");
  for (int t = 0; t < protocol::kEepromTypeCount; ++t) QTest::addRow("%s", qPrintable(typeName(t))) << t << false;
  QTest::newRow("9346 x16") << 0 << true;
  QTest::newRow("9386 x16") << 4 << true;
}

// Ranges at the first and the last address, in the middle and the whole
// chip, sequential and not, checked against the dump.
void SimExtensionTest::streamedRead() {
  QFETCH(int, type);
  QFETCH(bool, org16);
  SimProcess sim;
  QStringList options{"--type", typeName(type), "--init", "random:" + QString::number(type + 1)};
  if (org16) options << "--org" << "16";
  START_SIM(sim, options);
  const QByteArray chip = sim.chip();
  const uint32_t units = unitCount(type, org16);
  const int unit = unitBytes(org16);
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));

  const uint32_t tail = std::min<uint32_t>(65, units - 1);  // more than a block, to the last address
  const Range ranges[] = {
      {type, org16, 0, 1, false},           {type, org16, units - 1, 1, true},
      {type, org16, units / 4, units / 2, false}, {type, org16, 0, units, true},
      {type, org16, 0, units, false},       {type, org16, units - tail, tail, true},
  };
  for (const Range& range : ranges) {
    const QString what = QStringLiteral("%1+%2%3").arg(range.first).arg(range.count).arg(range.sequential ? " seq" : "");
    const ReadResult r = streamRead(line, range);
    QVERIFY2(r.complete, qPrintable(what));
    QCOMPARE(r.end, std::optional<uint8_t>(BOARD_EXT_READ_DRIVEN));
    QCOMPARE(r.data, chip.mid(int(range.first) * unit, int(range.byteCount())));
    // Blocks of 64 bytes but the last, each at the address of its first byte or word.
    uint32_t address = range.first;
    for (size_t i = 0; i < r.blocks.size(); ++i) {
      const auto& b = r.blocks[i];
      QVERIFY(b.crcOk);
      QCOMPARE(b.address, address);
      if (i + 1 < r.blocks.size()) QCOMPARE(b.data.size(), size_t{BOARD_EXT_BLOCK_BYTES});
      address += uint32_t(b.data.size()) / uint32_t(unit);
    }
    QCOMPARE(address, range.end());
  }

  const auto log = sim.frames();
  QCOMPARE(log.size(), std::size(ranges));
  for (size_t i = 0; i < log.size(); ++i) {
    const QJsonObject o = log[i].json;
    QCOMPARE(log[i].n, int(i) + 1);
    QCOMPARE(log[i].op, QStringLiteral("STREAM-READ"));
    QCOMPARE(log[i].type, typeName(type).toInt());
    QCOMPARE(o.value("org").toInt(), org16 ? 16 : 8);
    QCOMPARE(o.value("addr").toInt(), int(ranges[i].first));
    QCOMPARE(o.value("count").toInt(), int(ranges[i].count));
    QCOMPARE(o.value("sequential").toBool(), ranges[i].sequential);
    QCOMPARE(o.value("bytes").toInt(), int(ranges[i].byteCount()));
    QCOMPARE(o.value("bad_blocks").toInt(), 0);
    QCOMPARE(o.value("status").toString(), QStringLiteral("00"));
  }
}

void SimExtensionTest::streamedReadRefused_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::newRow("one past the 9346") << QByteArray("000152" "00007F000200");
  QTest::newRow("no address") << QByteArray("000152" "000000000000");
  QTest::newRow("x16 9346 beyond its 64 words") << QByteArray("000152" "800040000100");
  QTest::newRow("type 5") << QByteArray("000152" "050000000100");
  QTest::newRow("unknown flag") << QByteArray("000152" "000000000180");
  QTest::newRow("detection with parameters") << QByteArray("000144" "000000000001");
}

// Answered AF EE, and nothing else: the next frame is answered in step.
void SimExtensionTest::streamedReadRefused() {
  QFETCH(QByteArray, request);
  SimProcess sim;
  START_SIM(sim, {"--init", "random:9"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const ReadResult r = streamRead(line, {}, true, QByteArray::fromHex(request));
  QCOMPARE(r.error, std::optional<uint8_t>(BOARD_EXT_ERROR_REQUEST));
  QVERIFY(r.blocks.empty());
  MARKER_READ(line, 0, 0x7F, sim.chip());
  const auto log = sim.frames();
  QCOMPARE(log.size(), size_t{2});
  QCOMPARE(log[0].json.value("params").toString(), QString(request.mid(6).toUpper()));
  QCOMPARE(log[0].reply, std::optional<int>(BOARD_EXT_REPLY_ERROR));
  QCOMPARE(log[0].json.value("error").toString(), QStringLiteral("EE"));
}

// A write's parameters refused with its block already on the way: the block is dropped
// with the line's quiet rule, never taken as frames, and the chip is untouched.
void SimExtensionTest::refusedWriteDropsItsBlock() {
  SimProcess sim;
  START_SIM(sim, {"--init", "random:19", "--gap-ms", "60"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const QByteArray chip = sim.chip();
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(protocol::kAckEwen));
  const std::vector<uint8_t> data{0x5A, 0x5B};
  // Two bytes from the 9346's last address: one past its end.
  const QByteArray sent = QByteArray::fromHex("000157" "00007F000200") + bytes(writeBlock(data));
  QVERIFY(line.send(sent));
  QCOMPARE(line.read(2).toHex(), QByteArray("afee"));
  QVERIFY(!line.readByte(150).has_value());  // the block got nothing back
  MARKER_READ(line, 0, 0x7F, sim.chip());
  QCOMPARE(sim.chip(), chip);
  const auto log = sim.frames();
  QCOMPARE(log.size(), size_t{3});
  QCOMPARE(log[1].op, QStringLiteral("STREAM-WRITE"));
  QCOMPARE(log[2].op, QStringLiteral("READ"));
}

void SimExtensionTest::streamedReadOfEmptySocket() {
  SimProcess sim;
  START_SIM(sim, {"--chip", "absent", "--type", "9356"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const ReadResult r = streamRead(line, {1, false, 0, 256, true});
  QVERIFY(r.complete);
  QCOMPARE(r.data, QByteArray(256, char(0xFF)));
  QCOMPARE(r.end, std::optional<uint8_t>(BOARD_EXT_READ_UNDRIVEN));
}

void SimExtensionTest::streamedPacedByTheLineAndTheChip_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<bool>("write");
  QTest::addColumn<int>("atLeastMs");
  // 9 request bytes, 128 data bytes, two block headers and CRCs and the end record,
  // ten bit times each at 19200 baud.
  QTest::newRow("read at 19200 baud") << QStringList{"--baud", "19200"} << false
                                      << (9 + 128 + 2 * 6 + 2) * 10 * 1000 / 19200;
  // Each of the 8 bytes written takes the write time before the block's answer.
  QTest::newRow("write, 25 ms a byte") << QStringList{"--write-time-ms", "25"} << true << 8 * 25;
}

void SimExtensionTest::streamedPacedByTheLineAndTheChip() {
  QFETCH(QStringList, options);
  QFETCH(bool, write);
  QFETCH(int, atLeastMs);
  SimProcess sim;
  START_SIM(sim, options);
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(protocol::kAckEwen));
  QElapsedTimer timer;
  timer.start();
  if (write) {
    const std::vector<WriteAnswer> answers = streamWrite(line, {0, false, 0, 8, false}, QByteArray(8, 0x42));
    QCOMPARE(answers.size(), size_t{1});
    QCOMPARE(answers[0], (WriteAnswer{BOARD_EXT_WRITE_OK, 8}));
  } else {
    QVERIFY(streamRead(line, {0, false, 0, 128, true}).complete);
  }
  const qint64 elapsed = timer.elapsed();
  QVERIFY2(elapsed >= atLeastMs, qPrintable(QString("%1 ms, want at least %2").arg(elapsed).arg(atLeastMs)));
}

void SimExtensionTest::streamedWrite_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("org16");
  QTest::addColumn<Range>("range");
  for (int t = 0; t < protocol::kEepromTypeCount; ++t)
    QTest::addRow("%s whole", qPrintable(typeName(t))) << t << false << Range{t, false, 0, unitCount(t, false), false};
  QTest::newRow("9346 last address") << 0 << false << Range{0, false, 127, 1, false};
  QTest::newRow("9376 across blocks to the end") << 3 << false << Range{3, false, 1023 - 99, 100, false};
  QTest::newRow("9366 x16 whole") << 2 << true << Range{2, true, 0, 256, false};
  QTest::newRow("9386 x16 last words") << 4 << true << Range{4, true, 1000, 24, false};
}

void SimExtensionTest::streamedWrite() {
  QFETCH(int, type);
  QFETCH(bool, org16);
  QFETCH(Range, range);
  SimProcess sim;
  QStringList options{"--type", typeName(type), "--init", "random:21"};
  if (org16) options << "--org" << "16";
  START_SIM(sim, options);
  QByteArray expected = sim.chip();
  const int unit = unitBytes(org16);
  const QByteArray data = pattern(int(range.byteCount()), type);
  expected.replace(int(range.first) * unit, data.size(), data);

  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  // A sixteen-bit part gets its EWEN and EWDS from the board itself.
  if (!org16)
    QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, type)), std::optional<uint8_t>(protocol::kAckEwen));
  const std::vector<WriteAnswer> answers = streamWrite(line, range, data);
  const size_t blocks = (range.byteCount() + BOARD_EXT_BLOCK_BYTES - 1) / BOARD_EXT_BLOCK_BYTES;
  QCOMPARE(answers.size(), blocks);
  for (size_t i = 0; i < answers.size(); ++i) {
    QCOMPARE(answers[i].status, uint8_t{BOARD_EXT_WRITE_OK});
    // The address after the block.
    const uint32_t after = std::min<uint32_t>(range.first + uint32_t(i + 1) * BOARD_EXT_BLOCK_BYTES / uint32_t(unit),
                                              range.end());
    QCOMPARE(answers[i].address, after);
  }
  if (!org16)
    QCOMPARE(line.exchange(frameBytes(Instruction::Ewds, type)), std::optional<uint8_t>(protocol::kAckEwds));
  QCOMPARE(sim.chip(), expected);
  // What went in reads back through the extension as well.
  QCOMPARE(streamRead(line, {type, org16, range.first, range.count, true}).data, data);

  const auto log = sim.frames();
  const size_t w = org16 ? 0 : 1;  // the write's line
  QCOMPARE(log.size(), org16 ? size_t{2} : size_t{4});
  QCOMPARE(log[w].op, QStringLiteral("STREAM-WRITE"));
  QCOMPARE(log[w].n, int(w) + 1);
  QCOMPARE(log[w].json.value("addr").toInt(), int(range.first));
  QCOMPARE(log[w].json.value("count").toInt(), int(range.count));
  QCOMPARE(log[w].json.value("blocks").toInt(), int(blocks));
  QCOMPARE(log[w].json.value("status").toString(), QStringLiteral("00"));
  QCOMPARE(log[w].json.value("at").toInt(), int(range.end()));
  if (!org16) QCOMPARE(log[2].op, QStringLiteral("EWDS"));
}

void SimExtensionTest::streamedWriteRefused_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<bool>("ewen");
  QTest::addColumn<int>("corrupt");  // byte of the second block changed, -1: none
  QTest::addColumn<int>("cutAfter");  // bytes of the second block sent, -1: all
  QTest::addColumn<int>("status");
  QTest::addColumn<int>("address");
  QTest::addColumn<int>("writtenUpTo");  // the cells below were written, those above not
  // A 64-byte write from 40 in two blocks of 32: 40..5F, 60..7F.
  QTest::newRow("stuck cell") << QStringList{"--stuck", "65"} << true << -1 << -1 << int(BOARD_REPLY_NOT_PROGRAMMED)
                              << 0x65 << 0x65;
  QTest::newRow("latch off") << QStringList{} << false << -1 << -1 << int(BOARD_REPLY_NOT_PROGRAMMED) << 0x40 << 0x40;
  QTest::newRow("write-protected") << QStringList{"--chip", "write-protected"} << true << -1 << -1
                                   << int(BOARD_REPLY_NOT_PROGRAMMED) << 0x40 << 0x40;
  QTest::newRow("chip never ready") << QStringList{"--fault", "2:busy:35"} << true << -1 << -1
                                    << int(BOARD_REPLY_CHIP_BUSY) << 0x63 << 0x64;
  QTest::newRow("CRC of the second block") << QStringList{} << true << 7 << -1 << int(BOARD_EXT_WRITE_CRC) << 0x60
                                           << 0x60;
  QTest::newRow("LL of the second block too large") << QStringList{} << true << 0 << -1 << int(BOARD_EXT_WRITE_CRC)
                                                     << 0x60 << 0x60;
  QTest::newRow("idle in the second block") << QStringList{} << true << -1 << 11 << int(BOARD_EXT_WRITE_IDLE)
                                            << 0x60 + 10 << 0x60;
}

// Per-block answers but 00 name the address, end the write, and the board takes
// frames again once the host has waited.
void SimExtensionTest::streamedWriteRefused() {
  QFETCH(QStringList, options);
  QFETCH(bool, ewen);
  QFETCH(int, corrupt);
  QFETCH(int, cutAfter);
  QFETCH(int, status);
  QFETCH(int, address);
  QFETCH(int, writtenUpTo);
  SimProcess sim;
  START_SIM(sim, options + kFirmwareGap + QStringList{"--init", "00"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  if (ewen) QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(protocol::kAckEwen));

  const Range range{0, false, 0x40, 64, false};
  const QByteArray data(64, char(0x5A));
  std::vector<std::vector<uint8_t>> blocks =
      writeBlocks(std::span(reinterpret_cast<const uint8_t*>(data.constData()), 64), 32, false);
  if (corrupt == 0) blocks[1][0] = BOARD_EXT_BLOCK_BYTES + 1;
  else if (corrupt > 0) blocks[1][size_t(corrupt)] ^= 0x01;
  if (cutAfter >= 0) blocks[1].resize(size_t(cutAfter));
  const std::vector<WriteAnswer> answers = streamWrite(line, range, data, blocks);
  QVERIFY(!answers.empty());
  QCOMPARE(answers.back(), (WriteAnswer{uint8_t(status), uint32_t(address)}));
  QCOMPARE(answers.size(), size_t(address >= 0x60 ? 2 : 1));
  if (answers.size() == 2) QCOMPARE(answers[0], (WriteAnswer{BOARD_EXT_WRITE_OK, 0x60}));

  // The host waits, then the line is the frames' again: EWDS, then a READ.
  QTest::qWait(kHostWaitMs);
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewds, 0)), std::optional<uint8_t>(protocol::kAckEwds));
  const QByteArray chip = sim.chip();
  QCOMPARE(chip.mid(0x40, writtenUpTo - 0x40), QByteArray(writtenUpTo - 0x40, char(0x5A)));
  QCOMPARE(chip.mid(writtenUpTo, 0x80 - writtenUpTo), QByteArray(0x80 - writtenUpTo, char(0x00)));
  MARKER_READ(line, 0, 0x7F, chip);

  const auto log = sim.frames();
  const int first = ewen ? 1 : 0;
  QCOMPARE(log.size(), size_t(first + 3));
  QCOMPARE(log[size_t(first)].op, QStringLiteral("STREAM-WRITE"));
  QCOMPARE(log[size_t(first)].json.value("status").toString(),
           QString::number(status, 16).rightJustified(2, '0').toUpper());
  QCOMPARE(log[size_t(first)].json.value("at").toInt(), address);
  QCOMPARE(log[size_t(first) + 1].op, QStringLiteral("EWDS"));
}

void SimExtensionTest::detection_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<QByteArray>("record");
  // Random contents: the halves of the larger type differ.
  QTest::newRow("9346") << QStringList{"--type", "9346"} << QByteArray("A9000700FF");
  QTest::newRow("9356: it or a 9366 holding it twice") << QStringList{"--type", "9356"} << QByteArray("A901090102");
  QTest::newRow("9366") << QStringList{"--type", "9366"} << QByteArray("A9000902FF");
  QTest::newRow("9376: it or a 9386 holding it twice") << QStringList{"--type", "9376"} << QByteArray("A9010B0304");
  QTest::newRow("9386") << QStringList{"--type", "9386"} << QByteArray("A9000B04FF");
  QTest::newRow("9346 x16") << QStringList{"--type", "9346", "--org", "16"} << QByteArray("A9000680FF");
  QTest::newRow("9366 x16") << QStringList{"--type", "9366", "--org", "16"} << QByteArray("A9000882FF");
  QTest::newRow("9376 x16") << QStringList{"--type", "9376", "--org", "16"} << QByteArray("A9010A8384");
  QTest::newRow("9386 with identical halves") << QStringList{"--type", "9386", "--init", "ff"}
                                              << QByteArray("A9010B0304");
  QTest::newRow("empty socket") << QStringList{"--chip", "absent"} << QByteArray("A9020CFFFF");
}

void SimExtensionTest::detection() {
  QFETCH(QStringList, options);
  QFETCH(QByteArray, record);
  SimProcess sim;
  START_SIM(sim, QStringList{"--init", "random:3"} + options);
  const QByteArray before = sim.chip();
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QVERIFY(line.send(bytes(detectRequest())));
  const QByteArray answer = line.read(5);
  QCOMPARE(answer.toHex().toUpper(), record);
  QVERIFY(parseDetection(std::span(reinterpret_cast<const uint8_t*>(answer.constData()), size_t(answer.size()))));
  QVERIFY(!line.byteWaiting());
  QCOMPARE(sim.chip(), before);  // never writes

  const auto log = sim.frames();
  QCOMPARE(log.size(), size_t{1});
  QCOMPARE(log[0].op, QStringLiteral("DETECT"));
  QCOMPARE(log[0].json.value("bits").toInt(), int(uint8_t(answer[2])));
  QCOMPARE(log[0].json.value("candidates").toArray().size(), answer[1] == 0 ? 1 : answer[1] == 1 ? 2 : 0);
}

// The fault garbles one data byte of a streamed read after its CRC: the host sees the
// block fail, and its re-read of the block's range comes clean.
void SimExtensionTest::corruptBlockIsCaughtAndReReadClean() {
  SimProcess sim;
  START_SIM(sim, {"--type", "9366", "--init", "random:4", "--fault", "1:corrupt:100"});
  const QByteArray chip = sim.chip();
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const ReadResult r = streamRead(line, {2, false, 0, 512, true});
  QVERIFY(r.complete);
  QCOMPARE(r.blocks.size(), size_t{8});
  for (size_t i = 0; i < r.blocks.size(); ++i) QCOMPARE(r.blocks[i].crcOk, i != 1);  // byte 100 is block 1's
  QCOMPARE(uint8_t(r.blocks[1].data[100 - 64]), uint8_t(chip[100] ^ 0xFF));
  const ReadResult again = streamRead(line, {2, false, r.blocks[1].address, 64, true});
  QCOMPARE(again.data, chip.mid(64, 64));
  const auto log = sim.frames();
  QCOMPARE(log.size(), size_t{2});
  QCOMPARE(log[0].json.value("bad_blocks").toInt(), 1);
  QCOMPARE(log[1].json.value("bad_blocks").toInt(), 0);
}

void SimExtensionTest::hangupInTheMiddleOfAStream() {
  SimProcess sim;
  START_SIM(sim, {"--type", "9386", "--init", "random:8", "--fault", "1:hangup-mid:100"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QVERIFY(line.send(bytes(*readRequest({4, false, 0, 2048, true}))));
  const QByteArray got = line.read(200, 3000);
  QCOMPARE(got.size(), 100);
  QCOMPARE(got.mid(4, 64), sim.chip().mid(0, 64));  // the first block went out whole
  QVERIFY(line.hungUp());
  QTRY_VERIFY(!sim.running());
}

// Frames built for bytes, on a part organised as words: READ gives bits 14..7 of word
// address>>1, the programming instructions are refused and change nothing.
void SimExtensionTest::threeByteFramesToSixteenBitPart() {
  SimProcess sim;
  START_SIM(sim, {"--type", "9346", "--org", "16", "--init", "random:6"});
  const QByteArray chip = sim.chip();
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(protocol::kAckEwen));
  for (int address : {0x00, 0x01, 0x42, 0x7F}) {
    const int w = address >> 1;
    const uint16_t word = uint16_t(uint8_t(chip[2 * w]) << 8 | uint8_t(chip[2 * w + 1]));
    QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, address)), std::optional<uint8_t>(uint8_t(word >> 7)));
  }
  for (const QByteArray& frame : {frameBytes(Instruction::Write, 0, 0x10, 0x00), frameBytes(Instruction::Erase, 0, 0x10),
                                  frameBytes(Instruction::Eral, 0), frameBytes(Instruction::Wral, 0, 0, 0x00)})
    QCOMPARE(line.exchange(frame), std::optional<uint8_t>(BOARD_REPLY_NOT_PROGRAMMED));
  QCOMPARE(sim.chip(), chip);
  // Its words, through the extension, as they are.
  QCOMPARE(streamRead(line, {0, true, 0, 64, true}).data, chip);
}

QTEST_GUILESS_MAIN(SimExtensionTest)
#include "test_sim_extension.moc"
