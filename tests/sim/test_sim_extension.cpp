// korvane-sim's extension where only korvane-sim shows it, as a host meets it: its
// probe without --baud and without the extension, replies paced by --baud and
// --write-time-ms, flaky bits in frames and streams alike, and its faults on the line (a block garbled, the chip never ready, a
// hang-up in the middle of a stream). Requests go to the slave side of its
// pseudo-terminal and the records are taken apart by the protocol's own codec. What
// every board must do with the extension is in tests/conformance, held against
// korvane-sim and korvane-avr-board alike.
#include <QtTest>

#include "board_link.h"
#include "protocol/board_extension.h"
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

namespace {

#define START_SIM(sim, ...)                                            \
  do {                                                                 \
    QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).errorText())); \
  } while (0)

QByteArray bytes(std::span<const uint8_t> b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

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
ReadResult streamRead(RawLine& line, const Range& range) {
  ReadResult r;
  const std::optional<std::vector<uint8_t>> request = readRequest(range);
  if (!request) return r;
  line.send(bytes(*request));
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
  void streamedPacedByTheLineAndTheChip_data();
  void streamedPacedByTheLineAndTheChip();
  void chipNeverReadyEndsTheWrite();
  void corruptBlockIsCaughtAndReReadClean();
  void hangupInTheMiddleOfAStream();
  void flakyBitsReadInvertedOnTheLine();
};

void SimExtensionTest::probe_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<int>("baud");  // 0: a three-byte board
  QTest::newRow("default speed") << QStringList{} << int(BOARD_BAUD);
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

// The fault busy: the chip never reports ready at unit 35 of a 64-byte write from 40 in
// two blocks of 32. The unit is programmed, the block is answered EB with its address,
// the write ends, and the board takes frames again once the host has waited.
void SimExtensionTest::chipNeverReadyEndsTheWrite() {
  SimProcess sim;
  START_SIM(sim, QStringList{"--fault", "2:busy:35"} + kFirmwareGap + QStringList{"--init", "00"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(protocol::kAckEwen));

  const Range range{0, false, 0x40, 64, false};
  const QByteArray data(64, char(0x5A));
  const std::vector<WriteAnswer> answers = streamWrite(
      line, range, data, writeBlocks(std::span(reinterpret_cast<const uint8_t*>(data.constData()), 64), 32, false));
  QCOMPARE(answers.size(), size_t{2});
  QCOMPARE(answers[0], (WriteAnswer{BOARD_EXT_WRITE_OK, 0x60}));
  QCOMPARE(answers[1], (WriteAnswer{BOARD_REPLY_CHIP_BUSY, 0x63}));

  // The host waits, then the line is the frames' again: EWDS, then a READ.
  QTest::qWait(kHostWaitMs);
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewds, 0)), std::optional<uint8_t>(protocol::kAckEwds));
  const QByteArray chip = sim.chip();
  QCOMPARE(chip.mid(0x40, 0x24), QByteArray(0x24, char(0x5A)));  // up to the unit that never got ready
  QCOMPARE(chip.mid(0x64), QByteArray(0x80 - 0x64, char(0x00)));
  MARKER_READ(line, 0, 0x7F, chip);

  const auto log = sim.frames();
  QCOMPARE(log.size(), size_t{4});
  QCOMPARE(log[1].op, QStringLiteral("STREAM-WRITE"));
  QCOMPARE(log[1].json.value("status").toString(), QStringLiteral("EB"));
  QCOMPARE(log[1].json.value("at").toInt(), 0x63);
  QCOMPARE(log[2].op, QStringLiteral("EWDS"));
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

QTEST_GUILESS_MAIN(SimExtensionTest)
#include "test_sim_extension.moc"

// READ frames and a streamed read show the flaky bits that apply at the board's clock,
// the dump keeps the chip's true contents, and --flaky-seed gives the draws of a bit of
// even chance: the same seed the same reads, another seed others.
void SimExtensionTest::flakyBitsReadInvertedOnTheLine() {
  struct Session {
    QByteArray frames;  // READ 05, READ 06, three times over
    ReadResult stream;  // the whole chip
    QByteArray halves;  // READ 10, 32 times
  };
  // One generator draws for every flaky bit, so each board is read the same way.
  auto run = [](SimProcess& sim, const QString& seed) -> std::optional<Session> {
    if (!sim.start({"--init", "00", "--flaky", "05:3:100", "--flaky", "06:0:100:1000", "--flaky", "10:1:50",
                    "--flaky-seed", seed}))
      return std::nullopt;
    RawLine line;
    if (!line.open(sim.ptyPath())) return std::nullopt;
    Session s;
    auto read = [&line](int address) { return char(line.exchange(frameBytes(Instruction::Read, 0, address)).value_or(0xEE)); };
    for (int i = 0; i < 3; ++i) {
      s.frames += read(0x05);
      s.frames += read(0x06);
    }
    s.stream = streamRead(line, {0, false, 0, 128, true});
    for (int i = 0; i < 32; ++i) s.halves += read(0x10);
    return s;
  };
  SimProcess sim;
  const std::optional<Session> first = run(sim, "7");
  QVERIFY2(first, qPrintable(sim.errorText()));
  QCOMPARE(first->frames.toHex(), QByteArray("080008000800"));
  QVERIFY(first->stream.complete);
  QCOMPARE(first->stream.data.size(), 128);
  QByteArray expected(128, 0);
  expected[0x05] = 0x08;
  expected[0x10] = first->stream.data[0x10];
  QCOMPARE(first->stream.data, expected);
  QVERIFY(expected[0x10] == 0 || expected[0x10] == 0x02);
  QVERIFY(first->halves.contains(char(0x00)) && first->halves.contains(char(0x02)));
  QCOMPARE(QByteArray(first->halves).replace(char(0x02), char(0x00)), QByteArray(32, 0));
  QCOMPARE(sim.chip(), QByteArray(128, 0));

  for (const auto& [seed, same] : {std::pair{"7", true}, std::pair{"8", false}}) {
    SimProcess again;
    const std::optional<Session> other = run(again, seed);
    QVERIFY2(other, qPrintable(again.errorText()));
    QCOMPARE(other->halves == first->halves, same);
  }
}
