// korvane-sim as a client sees it: frames written to the slave side of its
// pseudo-terminal with plain POSIX calls, replies read back, and the board's own log
// and dump compared with what went over the line.
#include <QtTest>

#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "support/frame_for.h"
#include "support/locale_variables.h"
#include "support/raw_line.h"
#include "support/protocol_helpers.h"
#include "support/sim_process.h"
#include "support/test_files.h"

using namespace korvane;
using protocol::Instruction;
using testing::frameBytes;
using testing::RawLine;
using testing::SimProcess;

namespace {

// A reply byte, as the line gives it.
std::optional<uint8_t> byte(int value) { return uint8_t(value); }

#define START_SIM(sim, ...)                                       \
  do {                                                            \
    QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).errorText())); \
  } while (0)

}  // namespace

class SimPtyTest : public QObject {
  Q_OBJECT

 private slots:
  // The board's refusals compared are those it gives under an English locale, which it
  // inherits (tests/board_command_lines.sh has them in both languages).
  void initTestCase() { testing::speakEnglish(); }
  void exchangesFollowTheChip();
  void servesEachChipType_data();
  void servesEachChipType();
  void answersFramesOfNoInstruction();
  void timingOptionsDelayReplies_data();
  void timingOptionsDelayReplies();
  void dropsPartialFrameAfterGap_data();
  void dropsPartialFrameAfterGap();
  void randomContentsAreReproducible();
  void contentsFromFile();
  void stuckCellKeepsItsValue();
  void rejectsBadCommandLines_data();
  void rejectsBadCommandLines();

  void faultWrong_data();
  void faultWrong();
  void faultSilent();
  void faultExtra();
  void faultStray();
  void faultHangup_data();
  void faultHangup();
};

// A session on the default 9346 board: every instruction once, with the latch off and
// on, the port closed and reopened half-way, and the log and dump checked against
// the line.
void SimPtyTest::exchangesFollowTheChip() {
  SimProcess sim;
  START_SIM(sim);
  QCOMPARE(sim.chip(), QByteArray(128, char(0xFF)));  // dumped at start

  struct Step {
    Instruction instruction;
    int address;
    int data;
    int reply;
  };
  const Step steps[] = {
      {Instruction::Read, 0x05, -1, 0xFF},
      {Instruction::Write, 0x05, 0x55, 0x04},  // latch off: acknowledged, not written
      {Instruction::Read, 0x05, -1, 0xFF},
      {Instruction::Ewen, -1, -1, 0x01},
      {Instruction::Write, 0x05, 0x55, 0x04},
      {Instruction::Write, 0x7F, 0x00, 0x04},
      {Instruction::Read, 0x05, -1, 0x55},
      {Instruction::Erase, 0x05, -1, 0x02},
      {Instruction::Read, 0x05, -1, 0xFF},
      {Instruction::Read, 0x7F, -1, 0x00},  // reopened port from here on
      {Instruction::Wral, -1, 0x3C, 0x05},
      {Instruction::Read, 0x40, -1, 0x3C},
      {Instruction::Ewds, -1, -1, 0x06},
      {Instruction::Eral, -1, -1, 0x03},  // latch off again: all stays 3C
      {Instruction::Read, 0x00, -1, 0x3C},
  };

  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  int n = 0;
  for (const Step& s : steps) {
    if (++n == 10) {
      // Closing the port is no hang-up for the board: it keeps serving.
      line.close();
      QVERIFY(line.open(sim.ptyPath()));
    }
    const QByteArray frame = frameBytes(s.instruction, 0, qMax(0, s.address), uint8_t(qMax(0, s.data)));
    QCOMPARE(line.exchange(frame), byte(s.reply));
  }
  QCOMPARE(sim.chip(), QByteArray(128, char(0x3C)));

  const std::vector<testing::LoggedFrame> log = sim.frames();
  QCOMPARE(log.size(), std::size(steps));
  for (size_t i = 0; i < log.size(); ++i) {
    const Step& s = steps[i];
    const testing::LoggedFrame& f = log[i];
    QCOMPARE(f.n, int(i) + 1);
    QCOMPARE(f.frame, frameBytes(s.instruction, 0, qMax(0, s.address), uint8_t(qMax(0, s.data))));
    QCOMPARE(f.op, QString::fromLatin1(protocol::instructionName(s.instruction).data()));
    QCOMPARE(f.type, 9346);
    QCOMPARE(f.addr, s.address);
    QCOMPARE(f.data, s.data);
    QCOMPARE(f.reply, std::optional<int>(s.reply));
  }

  // The dump is written once more on the way out, and still holds the chip.
  sim.stop();
  QVERIFY(!sim.running());
  QCOMPARE(sim.chip(), QByteArray(128, char(0x3C)));
}

void SimPtyTest::servesEachChipType_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QStringList>("options");
  for (int t = 0; t < protocol::kEepromTypeCount; ++t) {
    const QString name = QString::fromLatin1(protocol::chipName(t).data(), 4);
    QTest::newRow(qPrintable(name)) << t << QStringList{"--type", name};
  }
  // The timing options slow replies down but change nothing else.
  QTest::newRow("9366 paced") << 2
      << QStringList{"--type", "9366", "--delay-ms", "3", "--baud", "115200", "--write-time-ms", "4"};
}

void SimPtyTest::servesEachChipType() {
  QFETCH(int, type);
  QFETCH(QStringList, options);
  SimProcess sim;
  START_SIM(sim, options);
  const int size = protocol::chipSize(type);
  const int max = size - 1;
  QCOMPARE(sim.chip(), QByteArray(size, char(0xFF)));

  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, type)), byte(protocol::kAckEwen));
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, type, max, 0xA7)), byte(protocol::kAckWrite));
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, type, 0, 0x01)), byte(protocol::kAckWrite));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, type, max)), byte(0xA7));

  // Frames built for every other type are answered with a byte that acknowledges
  // nothing, and change nothing.
  const QByteArray before = sim.chip();
  QCOMPARE(before.size(), size);
  QCOMPARE(uint8_t(before[max]), uint8_t{0xA7});
  QCOMPARE(uint8_t(before[0]), uint8_t{0x01});
  for (int other = 0; other < protocol::kEepromTypeCount; ++other) {
    if (other == type) continue;
    for (const QByteArray& frame : {frameBytes(Instruction::Eral, other), frameBytes(Instruction::Write, other, 0, 0x22),
                                    frameBytes(Instruction::Read, other, 0)}) {
      const std::optional<uint8_t> reply = line.exchange(frame);
      QVERIFY(reply);
      QVERIFY2(!testing::isAcknowledgement(*reply), frame.toHex().constData());
    }
  }
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, type, 0)), byte(0x01));
  QCOMPARE(sim.chip(), before);

  const std::vector<testing::LoggedFrame> log = sim.frames();
  QCOMPARE(log.size(), size_t{4 + 4 * 3 + 1});
  const testing::LoggedFrame& foreign = log[4];
  QCOMPARE(foreign.op, QStringLiteral("ERAL"));
  QVERIFY(foreign.type != 0 && foreign.type != QString::fromLatin1(protocol::chipName(type).data(), 4).toInt());
  QCOMPARE(foreign.reply, std::optional<int>(0xEE));
}

void SimPtyTest::answersFramesOfNoInstruction() {
  SimProcess sim;
  START_SIM(sim);
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), byte(1));
  QCOMPARE(line.exchange(QByteArray::fromHex("000000")), byte(0xEE));
  QCOMPARE(line.exchange(QByteArray::fromHex("FFFFFF")), byte(0xEE));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0)), byte(0xFF));
  QCOMPARE(sim.chip(), QByteArray(128, char(0xFF)));

  const std::vector<testing::LoggedFrame> log = sim.frames();
  QCOMPARE(log.size(), size_t{4});
  QCOMPARE(log[1].op, QStringLiteral("INVALID"));
  QCOMPARE(log[1].type, 0);
  QCOMPARE(log[1].addr, -1);
  QCOMPARE(log[1].data, -1);
  QCOMPARE(log[1].reply, std::optional<int>(0xEE));
  QCOMPARE(log[2].frame, QByteArray::fromHex("FFFFFF"));
  QCOMPARE(log[2].op, QStringLiteral("INVALID"));
}

void SimPtyTest::timingOptionsDelayReplies_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<int>("exchanges");  // the frame sent this many times, one after the other
  QTest::addColumn<int>("atLeastMs");  // for all the exchanges together
  QTest::addColumn<int>("belowMs");    // 0: no upper bound
  const QByteArray read = frameBytes(Instruction::Read, 0, 0x05);
  const QByteArray write = frameBytes(Instruction::Write, 0, 0x05, 0x42);
  QTest::newRow("--delay-ms: every reply") << QStringList{"--delay-ms", "150"} << read << 1 << 150 << 0;
  QTest::newRow("--write-time-ms: a WRITE") << QStringList{"--write-time-ms", "150"} << write << 1 << 150 << 0;
  // Well under the write time: a READ does not wait for it.
  QTest::newRow("--write-time-ms: not a READ") << QStringList{"--write-time-ms", "1000"} << read << 1 << 0 << 1000;
  // 40 bit times per exchange at 1200 baud: 33.3 ms each.
  QTest::newRow("--baud: 40 bit times an exchange")
      << QStringList{"--baud", "1200"} << read << 10 << 10 * 40 * 1000 / 1200 << 0;
}

// Timed from the frame's write to its reply's arrival, on the client's side of the line.
void SimPtyTest::timingOptionsDelayReplies() {
  QFETCH(QStringList, options);
  QFETCH(QByteArray, frame);
  QFETCH(int, exchanges);
  QFETCH(int, atLeastMs);
  QFETCH(int, belowMs);
  SimProcess sim;
  START_SIM(sim, options);
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < exchanges; ++i) QVERIFY(line.exchange(frame).has_value());
  const qint64 elapsed = timer.elapsed();
  QVERIFY2(elapsed >= atLeastMs, qPrintable(QString("%1 ms, want at least %2").arg(elapsed).arg(atLeastMs)));
  if (belowMs > 0)
    QVERIFY2(elapsed < belowMs, qPrintable(QString("%1 ms, want less than %2").arg(elapsed).arg(belowMs)));
}

void SimPtyTest::dropsPartialFrameAfterGap_data() {
  QTest::addColumn<QString>("gapMs");
  QTest::addColumn<QByteArray>("firstFrame");
  QTest::addColumn<int>("reply");
  // 00 02 and the next byte 00 make EWDS (reply 06); dropped, the READ of 05 stands.
  QTest::newRow("pause longer than the gap") << "40" << QByteArray("000305") << 0xFF;
  QTest::newRow("pause within the gap") << "60000" << QByteArray("000200") << 0x06;
}

void SimPtyTest::dropsPartialFrameAfterGap() {
  QFETCH(QString, gapMs);
  QFETCH(QByteArray, firstFrame);
  QFETCH(int, reply);
  SimProcess sim;
  START_SIM(sim, {"--gap-ms", gapMs});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QVERIFY(line.send(QByteArray::fromHex("0002")));
  QTest::qWait(250);  // the pause on the line is the point of this test
  QCOMPARE(line.exchange(QByteArray::fromHex("000305")), byte(reply));
  QVERIFY(sim.waitForFrames(1));
  QCOMPARE(sim.frames().front().frame, QByteArray::fromHex(firstFrame));
}

void SimPtyTest::randomContentsAreReproducible() {
  SimProcess a, b, c;
  START_SIM(a, {"--init", "random:42", "--type", "9356"});
  START_SIM(b, {"--init", "random:42", "--type", "9356"});
  START_SIM(c, {"--init", "random:43", "--type", "9356"});
  const QByteArray chip = a.chip();
  QCOMPARE(chip.size(), 256);
  QCOMPARE(b.chip(), chip);
  QVERIFY(c.chip() != chip);
  QVERIFY(chip.count(chip[0]) < 32);  // not one repeated value

  RawLine line;
  QVERIFY(line.open(a.ptyPath()));
  for (int address : {0x00, 0x31, 0xFF})
    QCOMPARE(line.exchange(frameBytes(Instruction::Read, 1, address)), byte(uint8_t(chip[address])));
}

void SimPtyTest::contentsFromFile() {
  QTemporaryDir dir;
  QByteArray image(512, 0);
  for (int i = 0; i < image.size(); ++i) image[i] = char((i * 7 + 3) & 0xFF);
  const QString path = dir.filePath("image.bin");
  QVERIFY(korvane::testing::writeFile(path, image));

  SimProcess sim;
  START_SIM(sim, {"--type", "9366", "--init", "file:" + path});
  QCOMPARE(sim.chip(), image);
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  for (int address : {0x000, 0x0AB, 0x1FF})
    QCOMPARE(line.exchange(frameBytes(Instruction::Read, 2, address)), byte(uint8_t(image[address])));

  // The same file does not fit a 9356.
  SimProcess wrongSize;
  QVERIFY(!wrongSize.start({"--type", "9356", "--init", "file:" + path}));
  QVERIFY(wrongSize.errorText().contains("512"));
}

void SimPtyTest::stuckCellKeepsItsValue() {
  SimProcess sim;
  START_SIM(sim, {"--init", "00", "--stuck", "05,7f"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), byte(1));
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, 0, 0x05, 0x99)), byte(4));
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, 0, 0x06, 0x99)), byte(4));
  QCOMPARE(line.exchange(frameBytes(Instruction::Eral, 0)), byte(3));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x05)), byte(0x00));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x7F)), byte(0x00));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x06)), byte(0xFF));
}

void SimPtyTest::rejectsBadCommandLines_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<QString>("message");
  QTest::newRow("unknown type") << QStringList{"--type", "9347"} << "--type must be 9346, 9356";
  QTest::newRow("unknown option") << QStringList{"--colour"} << "unknown option '--colour'";
  QTest::newRow("bad init") << QStringList{"--init", "55"} << "--init must be ff, 00";
  QTest::newRow("missing file") << QStringList{"--init", "file:/nonexistent/chip.bin"} << "cannot read";
  QTest::newRow("stuck beyond chip") << QStringList{"--stuck", "80"} << "--stuck: address 80 is beyond the 9346";
  QTest::newRow("bad fault") << QStringList{"--fault", "3:garble"} << "unknown kind 'garble'";
  QTest::newRow("negative delay") << QStringList{"--delay-ms", "-5"} << "--delay-ms must be a whole number";
  QTest::newRow("missing value") << QStringList{"--baud"} << "--baud";  // the rig's --log is taken for its value
  QTest::newRow("flaky beyond chip") << QStringList{"--flaky", "80:0:50"}
                                     << "--flaky: address 80 is beyond the 9346 (last address 7F)";
  QTest::newRow("flaky bit 8") << QStringList{"--flaky", "05:8:50"} << "--flaky: '05:8:50': BIT must be 0..7";
  QTest::newRow("flaky percent 0") << QStringList{"--flaky", "05:3:0"} << "PERCENT must be 1..100";
  QTest::newRow("flaky bit given twice") << QStringList{"--flaky", "05:3:50", "--flaky", "5:3:20"}
                                         << "--flaky: bit 3 of address 5 is given twice";
  QTest::newRow("flaky seed not a number") << QStringList{"--flaky-seed", "-1"}
                                           << "--flaky-seed needs a decimal seed";
}

void SimPtyTest::rejectsBadCommandLines() {
  QFETCH(QStringList, options);
  QFETCH(QString, message);
  SimProcess sim;
  QVERIFY(!sim.start(options));
  QVERIFY2(sim.errorText().contains("korvane-sim: ") && sim.errorText().contains(message), qPrintable(sim.errorText()));
}

// Frame 1 opens the latch on a chip of 00s, frame 2 carries the fault, frame 3 reads
// cell 05 back: the instruction is carried out whatever its reply.
void SimPtyTest::faultWrong_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<int>("reply");
  QTest::addColumn<int>("cellAfter");
  QTest::newRow("READ: byte inverted") << "2:wrong" << frameBytes(Instruction::Read, 0, 0x05) << 0xFF << 0x00;
  QTest::newRow("WRITE: no code, still written")
      << "2:wrong" << frameBytes(Instruction::Write, 0, 0x05, 0x77) << 0xEE << 0x77;
  QTest::newRow("ERASE: given byte") << "2:wrong:06" << frameBytes(Instruction::Erase, 0, 0x05) << 0x06 << 0xFF;
}

void SimPtyTest::faultWrong() {
  QFETCH(QString, fault);
  QFETCH(QByteArray, frame);
  QFETCH(int, reply);
  QFETCH(int, cellAfter);
  SimProcess sim;
  START_SIM(sim, {"--init", "00", "--fault", fault});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), byte(1));
  QCOMPARE(line.exchange(frame), byte(reply));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x05)), byte(cellAfter));
  QVERIFY(sim.waitForFrames(3));
  QCOMPARE(sim.frames()[1].reply, std::optional<int>(reply));
}

void SimPtyTest::faultSilent() {
  SimProcess sim;
  START_SIM(sim, {"--fault", "1:silent"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QVERIFY(line.send(frameBytes(Instruction::Ewen, 0)));
  // The next byte on the line is the WRITE's acknowledgement, not EWEN's; and the
  // latch did open, since the WRITE took.
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, 0, 0x05, 0xAA)), byte(protocol::kAckWrite));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x05)), byte(0xAA));
  const std::vector<testing::LoggedFrame> log = sim.frames();
  QCOMPARE(log.size(), size_t{3});
  QCOMPARE(log[0].op, QStringLiteral("EWEN"));
  QCOMPARE(log[0].reply, std::nullopt);
  QCOMPARE(log[1].reply, std::optional<int>(protocol::kAckWrite));
}

void SimPtyTest::faultExtra() {
  SimProcess sim;
  START_SIM(sim, {"--fault", "1:extra:3"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QVERIFY(line.send(frameBytes(Instruction::Read, 0, 0x05)));
  QCOMPARE(line.read(4), QByteArray::fromHex("FF555555"));
  // Exactly three: the next byte is the next frame's reply.
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), byte(1));
  QVERIFY(sim.waitForFrames(2));
  QCOMPARE(sim.frames()[0].reply, std::optional<int>(0xFF));
}

void SimPtyTest::faultStray() {
  SimProcess sim;
  START_SIM(sim, {"--fault", "1:stray:1000"});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x05)), byte(0xFF));
  QVERIFY(!line.byteWaiting());  // the stray byte comes on its own, later
  QCOMPARE(line.readByte(), byte(0x5A));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), byte(1));
  QCOMPARE(sim.frames().size(), size_t{2});
}

void SimPtyTest::faultHangup_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QByteArray>("received");
  QTest::newRow("before the reply") << "2:hangup-before" << QByteArray();
  QTest::newRow("after the reply") << "2:hangup-after" << QByteArray(1, char(protocol::kAckWrite));
}

void SimPtyTest::faultHangup() {
  QFETCH(QString, fault);
  QFETCH(QByteArray, received);
  SimProcess sim;
  START_SIM(sim, {"--fault", fault});
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), byte(1));
  QVERIFY(line.send(frameBytes(Instruction::Write, 0, 0x05, 0x42)));
  // A client that reads late still gets a reply sent before the hang-up.
  QTest::qWait(300);
  QCOMPARE(line.read(1), received);
  QVERIFY(line.hungUp());
  QTRY_VERIFY(!sim.running());

  // The chip took the WRITE before the board went away.
  QCOMPARE(uint8_t(sim.chip()[0x05]), uint8_t{0x42});
  const std::vector<testing::LoggedFrame> log = sim.frames();
  QCOMPARE(log.size(), size_t{2});
  QCOMPARE(log[1].reply.has_value(), !received.isEmpty());
}

QTEST_GUILESS_MAIN(SimPtyTest)
#include "test_sim_pty.moc"
