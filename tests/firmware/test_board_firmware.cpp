// The board's firmware on the emulated ATmega328P (korvane-avr-board), driven through
// its pseudo-terminal like the PC drives the real board. The chip model on its pins
// checks every instruction's bit count and the bus timing; --strict makes the board
// exit at the first breach, so a board still running at the end of a test is part of
// what the test checks.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "board_link.h"
#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "support/frame_for.h"
#include "support/raw_line.h"
#include "support/protocol_helpers.h"
#include "support/sim_process.h"

using korvane::protocol::Instruction;
using korvane::testing::frameBytes;
using korvane::testing::RawLine;
using korvane::testing::SimProcess;

Q_DECLARE_METATYPE(korvane::protocol::Instruction)

namespace {

QString avrBoard() {
  return QFileInfo(SimProcess::defaultExecutable()).absolutePath() + QStringLiteral("/korvane-avr-board");
}

// The board's options with the 9600-baud firmware, whatever speed the build gave the
// default one.
QStringList at9600(QStringList options) { return QStringList{"--firmware", "9600"} + options; }

QString chipName(int type) { return QString::fromLatin1(korvane::protocol::chipName(type).data(), 4); }

// The "violations" count of the board's last log line.
int violationsLogged(const SimProcess& sim) {
  QFile file(sim.logPath());
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
  return QJsonDocument::fromJson(lines.last()).object().value(QLatin1String("violations")).toInt(-1);
}

// The "led" field of each log line: whether the LED was lit as the reply went out.
QList<bool> ledLogged(const SimProcess& sim) {
  QFile file(sim.logPath());
  QList<bool> lit;
  if (!file.open(QIODevice::ReadOnly)) return lit;
  for (const QByteArray& line : file.readAll().trimmed().split('\n')) {
    const QJsonValue led = QJsonDocument::fromJson(line).object().value(QLatin1String("led"));
    if (!led.isBool()) return {};
    lit << led.toBool();
  }
  return lit;
}

}  // namespace

class BoardFirmwareTest : public QObject {
  Q_OBJECT

 private slots:
  void everyInstructionOnEveryType_data();
  void everyInstructionOnEveryType();
  void badFrameIsAnsweredWithNoAcknowledgement_data();
  void badFrameIsAnsweredWithNoAcknowledgement();
  void frameBrokenByAGapIsDropped_data();
  void frameBrokenByAGapIsDropped();
  void frameForAnotherTypeIsABusViolation();
  void dontCareBitsOfOpcodeZeroAreIgnored_data();
  void dontCareBitsOfOpcodeZeroAreIgnored();
  void ignoredProgrammingIsRefused_data();
  void ignoredProgrammingIsRefused();
  void ledShowsAMissingChipUntilAGoodRead();
  void readsInRealTime();
};

void BoardFirmwareTest::everyInstructionOnEveryType_data() {
  QTest::addColumn<int>("type");
  for (int t = 0; t < korvane::protocol::kEepromTypeCount; ++t) QTest::newRow(qPrintable(chipName(t))) << t;
}

void BoardFirmwareTest::everyInstructionOnEveryType() {
  QFETCH(int, type);
  SimProcess sim;
  QVERIFY2(sim.start(at9600({"--type", chipName(type), "--init", "random:7", "--strict"}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));

  const int size = korvane::protocol::chipSize(type);
  const int top = size - 1;
  const int middle = size / 2 + 1;
  QByteArray expected = sim.chip();
  QCOMPARE(expected.size(), size);

  struct Step {
    Instruction op;
    int address;
    uint8_t data;
  };
  // From power-up (write-disabled) through every instruction; the lowest and highest
  // addresses catch a lost or misplaced address bit, including the don't-care bit
  // that the 9356 and 9376 take in front of the address.
  const std::vector<Step> steps{
      {Instruction::Read, top, 0},     {Instruction::Read, 0, 0},
      {Instruction::Write, top, 0xA5},  // ignored by the chip: not write-enabled yet, refused
      {Instruction::Read, top, 0},     {Instruction::Ewen, 0, 0},
      {Instruction::Write, top, 0xA5}, {Instruction::Write, 0, 0x3C},
      {Instruction::Read, top, 0},     {Instruction::Read, 0, 0},
      {Instruction::Erase, top, 0},    {Instruction::Read, top, 0},
      {Instruction::Wral, 0, 0x5A},    {Instruction::Read, middle, 0},
      {Instruction::Eral, 0, 0},       {Instruction::Read, 1, 0},
      {Instruction::Write, middle, 0x00}, {Instruction::Ewds, 0, 0},
      {Instruction::Write, middle, 0x77},  // ignored and refused again
      {Instruction::Read, middle, 0},
  };

  bool writeEnabled = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const auto reply = line.exchange(frameBytes(s.op, type, s.address, s.data));
    QVERIFY2(reply.has_value(),
             qPrintable(QStringLiteral("no reply to step %1%2")
                            .arg(i)
                            .arg(sim.running() ? "" : ": the board stopped at a bus violation")));

    switch (s.op) {
      case Instruction::Ewen: writeEnabled = true; break;
      case Instruction::Ewds: writeEnabled = false; break;
      case Instruction::Write:
        if (writeEnabled) expected[s.address] = static_cast<char>(s.data);
        break;
      case Instruction::Erase:
        if (writeEnabled) expected[s.address] = '\xFF';
        break;
      case Instruction::Wral:
        if (writeEnabled) expected.fill(static_cast<char>(s.data));
        break;
      case Instruction::Eral:
        if (writeEnabled) expected.fill('\xFF');
        break;
      case Instruction::Read: break;
    }
    const bool programming = s.op == Instruction::Write || s.op == Instruction::Erase ||
                             s.op == Instruction::Eral || s.op == Instruction::Wral;
    const uint8_t want = s.op == Instruction::Read             ? static_cast<uint8_t>(expected[s.address])
                         : programming && !writeEnabled ? uint8_t{BOARD_REPLY_NOT_PROGRAMMED}
                                                        : *korvane::testing::expectedReply(s.op);
    QCOMPARE(*reply, want);
    QCOMPARE(sim.chip(), expected);
  }

  const auto frames = sim.frames();
  QCOMPARE(frames.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    const bool hasAddress = steps[i].op == Instruction::Read || steps[i].op == Instruction::Write ||
                            steps[i].op == Instruction::Erase;
    const bool hasData = steps[i].op == Instruction::Write || steps[i].op == Instruction::Wral;
    QCOMPARE(frames[i].op, QString::fromLatin1(korvane::protocol::instructionName(steps[i].op).data()));
    QCOMPARE(frames[i].type, chipName(type).toInt());
    QCOMPARE(frames[i].addr, hasAddress ? steps[i].address : -1);
    QCOMPARE(frames[i].data, hasData ? steps[i].data : -1);
    QVERIFY(frames[i].reply.has_value());
  }
  QCOMPARE(violationsLogged(sim), 0);
  QVERIFY2(sim.running(), "the chip saw a wrong bit count or broken timing");
}

void BoardFirmwareTest::badFrameIsAnsweredWithNoAcknowledgement_data() {
  QTest::addColumn<QByteArray>("frame");
  QTest::newRow("no start bit") << QByteArray::fromHex("000000");
  QTest::newRow("instruction too short for any type") << QByteArray::fromHex("000180");
  QTest::newRow("instruction too long for any type") << QByteArray::fromHex("3FFFFF");
  QTest::newRow("start bit in the top bit") << QByteArray::fromHex("800000");
}

void BoardFirmwareTest::badFrameIsAnsweredWithNoAcknowledgement() {
  QFETCH(QByteArray, frame);
  SimProcess sim;
  QVERIFY2(sim.start(at9600({"--init", "random:11", "--strict"}), avrBoard()), qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const QByteArray contents = sim.chip();
  QVERIFY(!contents.isEmpty());  // the board wrote its dump

  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(1));
  const auto reply = line.exchange(frame);
  QVERIFY(reply.has_value());
  QCOMPARE(*reply, uint8_t{BOARD_REPLY_BAD_FRAME});
  QVERIFY(!korvane::testing::isAcknowledgement(*reply));

  // Not wedged, still in step with the frames, and the chip untouched.
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x42)), std::optional<uint8_t>(contents[0x42]));
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, 0, 0x42, 0x99)), std::optional<uint8_t>(4));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x42)), std::optional<uint8_t>(0x99));
  QCOMPARE(sim.chip().mid(0x43), contents.mid(0x43));

  const auto frames = sim.frames();
  QCOMPARE(frames.size(), size_t{5});
  QCOMPARE(frames[1].op, QStringLiteral("INVALID"));
  QCOMPARE(frames[1].frame, frame);
  QVERIFY(sim.running());
}

void BoardFirmwareTest::frameBrokenByAGapIsDropped_data() {
  QTest::addColumn<int>("sent");
  QTest::newRow("one byte, then a gap") << 1;
  QTest::newRow("two bytes, then a gap") << 2;
}

void BoardFirmwareTest::frameBrokenByAGapIsDropped() {
  QFETCH(int, sent);
  SimProcess sim;
  QVERIFY2(sim.start(at9600({"--init", "random:5", "--strict"}), avrBoard()), qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const QByteArray contents = sim.chip();
  QVERIFY(!contents.isEmpty());  // the board wrote its dump

  QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(1));
  QVERIFY(line.send(frameBytes(Instruction::Write, 0, 3, 0x99).left(sent)));
  // No reply to a partial frame; waiting for one also lets the gap pass.
  QVERIFY(!line.readByte(3 * BOARD_FRAME_GAP_MS).has_value());

  // The next frame is taken whole: a READ of another address gives that address's
  // byte, and the partial WRITE never reached the chip.
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x70)), std::optional<uint8_t>(contents[0x70]));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 3)), std::optional<uint8_t>(contents[3]));
  QCOMPARE(sim.chip(), contents);
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, 0, 3, 0x99)), std::optional<uint8_t>(4));
  QCOMPARE(static_cast<uint8_t>(sim.chip()[3]), uint8_t{0x99});

  const auto frames = sim.frames();
  QCOMPARE(frames.size(), size_t{4});
  for (const auto& f : frames) QVERIFY(f.op != QLatin1String("INVALID"));
  QVERIFY(sim.running());
}

void BoardFirmwareTest::frameForAnotherTypeIsABusViolation() {
  // The board cannot know the chip fitted: a 9346 frame goes to a 9356 as it is, two
  // address bits short, and the chip model must say so.
  {
    SimProcess sim;
    QVERIFY2(sim.start(at9600({"--type", "9356"}), avrBoard()), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.ptyPath()));
    QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 1)), std::optional<uint8_t>(1));
    QCOMPARE(violationsLogged(sim), 0);
    QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(1));
    QVERIFY(violationsLogged(sim) > 0);
  }
  {
    SimProcess sim;
    QVERIFY2(sim.start(at9600({"--type", "9356", "--strict"}), avrBoard()), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.ptyPath()));
    QVERIFY(line.send(frameBytes(Instruction::Read, 0, 5)));
    QTRY_VERIFY_WITH_TIMEOUT(!sim.running(), 10000);
  }
}

void BoardFirmwareTest::dontCareBitsOfOpcodeZeroAreIgnored_data() {
  QTest::addColumn<QString>("board");
  QTest::addColumn<QStringList>("options");  // the board's own
  QTest::addColumn<bool>("busChecked");      // a chip model on the pins counts bus violations
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("allOnes");  // every don't-care bit set, or only the lowest
  const struct {
    const char* name;
    QStringList options;
    bool busChecked;
  } boards[] = {{"korvane-avr-board", {"--firmware", "9600", "--strict"}, true},
                {"korvane-sim", {"--refuse-ignored-writes"}, false}};
  // The 9356 takes one address bit more than its frames carry: the firmware puts it
  // after the selector, where the don't-care bits are.
  for (const auto& board : boards)
    for (int type : {0, 1, 4})
      for (bool allOnes : {true, false})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2, %3").arg(QLatin1String(board.name), chipName(type),
                                                                 allOnes ? "all set" : "lowest set")))
            << QString(board.name) << board.options << board.busChecked << type << allOnes;
}

void BoardFirmwareTest::dontCareBitsOfOpcodeZeroAreIgnored() {
  // EWEN, EWDS, ERAL and WRAL are named by the two bits after their opcode; the chip
  // ignores the rest of the address field, and so do both boards: such a frame is the
  // instruction, for the type its length says, and WRAL keeps its data byte.
  QFETCH(QString, board);
  QFETCH(QStringList, options);
  QFETCH(bool, busChecked);
  QFETCH(int, type);
  QFETCH(bool, allOnes);
  const int n = korvane::protocol::kEepromTypes[type].addressBitCount;
  auto withDontCares = [&](Instruction op, uint8_t data = 0) {
    QByteArray frame = frameBytes(op, type, 0, data);
    const uint32_t bits = allOnes ? (1u << (n - 2)) - 1 : 1u;
    const uint32_t set = op == Instruction::Wral ? bits << 8 : bits;
    for (int i = 0; i < 3; ++i) frame[2 - i] = static_cast<char>(uint8_t(frame[2 - i]) | uint8_t(set >> (8 * i)));
    return frame;
  };
  SimProcess sim;
  QVERIFY2(sim.start(QStringList{"--type", chipName(type), "--init", "random:23"} + options,
                     QFileInfo(avrBoard()).absolutePath() + "/" + board),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const int size = korvane::protocol::chipSize(type);
  QCOMPARE(sim.chip().size(), size);
  const int top = size - 1;

  struct Step {
    QByteArray frame;
    uint8_t reply;
    const char* op;
  };
  const QByteArray ewds = withDontCares(Instruction::Ewds);
  const std::vector<Step> steps{
      {withDontCares(Instruction::Ewen), 0x01, "EWEN"},
      {withDontCares(Instruction::Wral, 0x5A), 0x05, "WRAL"},
      {frameBytes(Instruction::Read, type, top), 0x5A, "READ"},
      {withDontCares(Instruction::Eral), 0x03, "ERAL"},
      {frameBytes(Instruction::Read, type, top), 0xFF, "READ"},
      {ewds, 0x06, "EWDS"},
      // Write-disabled again: the chip programs nothing, and both boards say so.
      {frameBytes(Instruction::Write, type, top, 0x11), BOARD_REPLY_NOT_PROGRAMMED, "WRITE"},
      {frameBytes(Instruction::Read, type, top), 0xFF, "READ"},
  };
  for (size_t i = 0; i < steps.size(); ++i)
    QVERIFY2(line.exchange(steps[i].frame) == std::optional<uint8_t>(steps[i].reply),
             qPrintable(QStringLiteral("step %1, %2 %3").arg(i).arg(steps[i].op, steps[i].frame.toHex())));
  QCOMPARE(sim.chip(), QByteArray(size, '\xFF'));

  const auto frames = sim.frames();
  QCOMPARE(frames.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    QCOMPARE(frames[i].frame, steps[i].frame);
    QCOMPARE(frames[i].op, QString::fromLatin1(steps[i].op));
    QCOMPARE(frames[i].type, chipName(type).toInt());
  }
  QCOMPARE(frames[1].data, 0x5A);  // WRAL
  QCOMPARE(frames[1].addr, -1);
  if (busChecked) QCOMPARE(violationsLogged(sim), 0);
  QVERIFY(sim.running());
}

void BoardFirmwareTest::ignoredProgrammingIsRefused_data() {
  QTest::addColumn<QString>("chip");
  QTest::addColumn<bool>("ewen");
  QTest::addColumn<bool>("drivesDo");  // a chip in the socket drives DO when read; else DO stays high
  QTest::addColumn<Instruction>("op");
  const struct {
    const char* name;
    const char* chip;
    bool ewen;
    bool drivesDo;
  } sockets[] = {
      {"absent chip", "absent", true, false},
      {"write-protected chip", "write-protected", true, true},
      {"write-disabled chip (no EWEN)", "present", false, true},
  };
  for (const auto& socket : sockets)
    for (Instruction op : {Instruction::Write, Instruction::Erase, Instruction::Eral, Instruction::Wral})
      QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
          QLatin1String(korvane::protocol::instructionName(op).data()), QLatin1String(socket.name))))
          << QString(socket.chip) << socket.ewen << socket.drivesDo << op;
}

void BoardFirmwareTest::ignoredProgrammingIsRefused() {
  // A chip that does not program never pulls DO low after CS rises again: the board
  // must not acknowledge, and must say so at once rather than after its busy limit.
  QFETCH(QString, chip);
  QFETCH(bool, ewen);
  QFETCH(bool, drivesDo);
  QFETCH(Instruction, op);
  SimProcess sim;
  QVERIFY2(sim.start(at9600({"--chip", chip, "--init", "random:13", "--strict"}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const QByteArray contents = sim.chip();
  QVERIFY(!contents.isEmpty());  // the board wrote its dump

  if (ewen) QCOMPARE(line.exchange(frameBytes(Instruction::Ewen, 0)), std::optional<uint8_t>(1));
  const auto reply = line.exchange(frameBytes(op, 0, 0x21, 0x5A));
  QVERIFY(reply.has_value());
  QCOMPARE(*reply, uint8_t{BOARD_REPLY_NOT_PROGRAMMED});
  QVERIFY(!korvane::testing::isAcknowledgement(*reply));
  QVERIFY(*reply != BOARD_REPLY_BAD_FRAME && *reply != BOARD_REPLY_CHIP_BUSY);
  QCOMPARE(sim.chip(), contents);

  // Still in step: EWDS is acknowledged, and a READ gives what DO shows.
  QCOMPARE(line.exchange(frameBytes(Instruction::Ewds, 0)), std::optional<uint8_t>(6));
  const uint8_t shown = drivesDo ? static_cast<uint8_t>(contents[0x21]) : 0xFF;
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x21)), std::optional<uint8_t>(shown));
  QCOMPARE(violationsLogged(sim), 0);
  QVERIFY(sim.running());
}

void BoardFirmwareTest::ledShowsAMissingChipUntilAGoodRead() {
  // The socket is empty for two frames, then holds a chip: the READ of the empty
  // socket lights the LED, a WRITE (refused) leaves it lit, the READ of the chip puts
  // it out.
  SimProcess sim;
  QVERIFY2(sim.start(at9600({"--chip", "absent:2", "--init", "random:17", "--strict"}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const QByteArray contents = sim.chip();
  QVERIFY(!contents.isEmpty());  // the board wrote its dump
  QVERIFY(static_cast<uint8_t>(contents[0x30]) != 0xFF);

  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x30)), std::optional<uint8_t>(0xFF));
  QCOMPARE(line.exchange(frameBytes(Instruction::Write, 0, 0x30, 0x00)),
           std::optional<uint8_t>(BOARD_REPLY_NOT_PROGRAMMED));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x30)), std::optional<uint8_t>(contents[0x30]));
  QCOMPARE(line.exchange(frameBytes(Instruction::Read, 0, 0x31)), std::optional<uint8_t>(contents[0x31]));
  QCOMPARE(ledLogged(sim), (QList<bool>{true, true, false, false}));
  QVERIFY(sim.running());
}

void BoardFirmwareTest::readsInRealTime() {
  // At 9600 baud a frame and its reply take 40 bit times, 4.17 ms: the board in real
  // time cannot be faster than that. The figures are printed, not judged.
  SimProcess sim;
  QVERIFY2(sim.start(at9600({"--type", "9386", "--init", "random:3", "--strict", "--realtime"}), avrBoard()),
           qPrintable(sim.errorText()));
  RawLine line;
  QVERIFY(line.open(sim.ptyPath()));
  const QByteArray contents = sim.chip();
  QVERIFY(!contents.isEmpty());  // the board wrote its dump

  std::vector<double> ms;
  QElapsedTimer timer;
  for (int i = 0; i < 100; ++i) {
    const int address = (i * 397) % 2048;
    timer.start();
    const auto reply = line.exchange(frameBytes(Instruction::Read, 4, address));
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    QCOMPARE(reply, std::optional<uint8_t>(contents[address]));
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  qInfo("READ round trip in real time over %zu frames: mean %.2f ms, median %.2f ms, min %.2f ms, "
        "max %.2f ms (the line alone: 4.17 ms)",
        ms.size(), sum / static_cast<double>(ms.size()), ms[ms.size() / 2], ms.front(), ms.back());
  QVERIFY(sim.running());
}

QTEST_GUILESS_MAIN(BoardFirmwareTest)
#include "test_board_firmware.moc"
