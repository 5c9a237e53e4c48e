// The simulated board without its pseudo-terminal: the chip, and what the faults make
// of a reply. Taking frames apart is the protocol library's (tests/protocol), gathering
// them from the line the board shell's (tests/boardshell).
#include <QtTest>

#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "sim/board.h"
#include "sim/chip_model.h"
#include "sim/fault_plan.h"
#include "support/frame_for.h"
#include "support/protocol_helpers.h"

using namespace korvane;
using korvane::testing::frameFor;
using protocol::DecodedFrame;
using protocol::Instruction;
using FrameBytes = protocol::Frame;

// Lets the test tables carry an Instruction in a column. The macro has to stand outside any
// namespace and ahead of the first column that uses the type.
Q_DECLARE_METATYPE(protocol::Instruction)

namespace {

// The chip takes decoded frames and the board raw bytes. Going through the encoder and back gives
// the chip the same form the board would hand it, with the type encoded in the frame.
DecodedFrame decoded(Instruction instruction, int type, uint32_t address = 0, uint8_t data = 0) {
  return protocol::decodeFrame(frameFor(instruction, type, address, data));
}

// Takes the first three bytes, so the text must hold at least six hex digits.
FrameBytes bytesFromHex(const char* hex) {
  const QByteArray b = QByteArray::fromHex(hex);
  return {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2])};
}

}  // namespace

// The tests work on two levels: ChipModel alone for latch, cells and stuck cells, and a Board
// around it where the fitting, refusals, foreign frames, faults and the log come in. Chips and
// boards are built inside the test, so the latch starts off each time.
class SimCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void latchGatesEveryWritingInstruction_data();
  void latchGatesEveryWritingInstruction();
  void ignoredWritesRefusedOnRequest_data();
  void ignoredWritesRefusedOnRequest();
  void wholeChipInstructionsCoverExactlyTheChip_data();
  void wholeChipInstructionsCoverExactlyTheChip();
  void stuckCellsNeverChange();

  void foreignFrameIsAnsweredWithoutEffect();
  void faultsShapeTheReply_data();
  void faultsShapeTheReply();
  void parsesFaultOptions_data();
  void parsesFaultOptions();
  void logLineFormat_data();
  void logLineFormat();
};

// Four writing instructions on the smallest and the largest chip make eight rows, so both ends of
// the address width are covered.
void SimCoreTest::latchGatesEveryWritingInstruction_data() {
  QTest::addColumn<Instruction>("instruction");
  QTest::addColumn<int>("type");
  QTest::addColumn<uint8_t>("ack");
  const struct { Instruction i; uint8_t ack; } writers[] = {
      {Instruction::Write, protocol::kAckWrite}, {Instruction::Erase, protocol::kAckErase},
      {Instruction::Eral, protocol::kAckEral},   {Instruction::Wral, protocol::kAckWral}};
  for (const auto& w : writers)
    for (int t : {0, 4})
      QTest::addRow("%s %s", protocol::instructionName(w.i).data(),
                    std::string(protocol::chipName(t)).c_str())
          << w.i << t << w.ack;
}

void SimCoreTest::latchGatesEveryWritingInstruction() {
  QFETCH(Instruction, instruction);
  QFETCH(int, type);
  QFETCH(uint8_t, ack);
  const size_t size = static_cast<size_t>(protocol::chipSize(type));
  // Three below the size, for example 125 on a 9346 and 2045 on a 9386: high enough to need the
  // upper address bits, and away from cell 0, which is used below to tell one cell from the whole
  // chip.
  const uint32_t address = static_cast<uint32_t>(size - 3);
  sim::ChipModel chip(type, std::vector<uint8_t>(size, 0x00));
  const std::vector<uint8_t> blank = chip.memory();

  // Off at power-up: acknowledged, but nothing written.
  QVERIFY(!chip.writeEnabled());
  // The reply alone doesn't tell whether a write took effect; memoryChanged and the memory itself
  // do.
  auto r = chip.execute(decoded(instruction, type, address, 0x3C));
  QCOMPARE(r.reply, ack);
  QVERIFY(!r.memoryChanged);
  QCOMPARE(chip.memory(), blank);

  QCOMPARE(chip.execute(decoded(Instruction::Ewen, type)).reply, uint8_t{protocol::kAckEwen});
  r = chip.execute(decoded(instruction, type, address, 0x3C));
  QCOMPARE(r.reply, ack);
  QVERIFY(r.memoryChanged);
  // The two writing instructions leave their data, the two erasing ones leave 0xFF.
  const uint8_t expected = instruction == Instruction::Write || instruction == Instruction::Wral ? 0x3C : 0xFF;
  QCOMPARE(chip.execute(decoded(Instruction::Read, type, address)).reply, expected);
  QCOMPARE(chip.memory()[address], expected);
  // Cell 0 must follow for ERAL and WRAL and keep its 0x00 for WRITE and ERASE, which shows that a
  // single-cell instruction stays in its cell.
  QCOMPARE(chip.memory()[0], instruction == Instruction::Eral || instruction == Instruction::Wral
                                 ? expected : uint8_t{0x00});

  // EWDS closes the latch again.
  QCOMPARE(chip.execute(decoded(Instruction::Ewds, type)).reply, uint8_t{protocol::kAckEwds});
  const std::vector<uint8_t> written = chip.memory();
  // A new address and new data, so a write that slipped through would differ from what is already
  // there: WRITE would put 0x11 in cell 0.
  r = chip.execute(decoded(instruction, type, 0, 0x11));
  QCOMPARE(r.reply, ack);
  QVERIFY(!r.memoryChanged);
  QCOMPARE(chip.memory(), written);
}

// Seven cases for each of the four instructions, 28 rows. Memory changes just where the chip is
// present, not protected and enabled by EWEN; the refuse setting affects the answer and not the
// memory.
void SimCoreTest::ignoredWritesRefusedOnRequest_data() {
  QTest::addColumn<Instruction>("instruction");
  QTest::addColumn<int>("fitting");
  QTest::addColumn<bool>("ewen");
  QTest::addColumn<bool>("refuse");
  QTest::addColumn<bool>("programs");
  const struct {
    const char* name;
    sim::ChipFitting fitting;
    bool ewen, refuse, programs;
  } cases[] = {
      {"present, EWEN, refusing", sim::ChipFitting::Present, true, true, true},
      {"present, no EWEN, refusing", sim::ChipFitting::Present, false, true, false},
      {"present, no EWEN, acknowledging", sim::ChipFitting::Present, false, false, false},
      {"write-protected, EWEN, refusing", sim::ChipFitting::WriteProtected, true, true, false},
      {"write-protected, EWEN, acknowledging", sim::ChipFitting::WriteProtected, true, false, false},
      {"absent, EWEN, refusing", sim::ChipFitting::Absent, true, true, false},
      {"absent, EWEN, acknowledging", sim::ChipFitting::Absent, true, false, false},
  };
  for (Instruction i : {Instruction::Write, Instruction::Erase, Instruction::Eral, Instruction::Wral})
    for (const auto& c : cases)
      QTest::addRow("%s, %s", protocol::instructionName(i).data(), c.name)
          << i << int(c.fitting) << c.ewen << c.refuse << c.programs;
}

// Goes through the board, since the answer to an ignored write and its write cycle are part of the
// exchange.
void SimCoreTest::ignoredWritesRefusedOnRequest() {
  QFETCH(Instruction, instruction);
  QFETCH(int, fitting);
  QFETCH(bool, ewen);
  QFETCH(bool, refuse);
  QFETCH(bool, programs);
  std::vector<uint8_t> contents(128);
  // Cell a holds a, so 0x12 in cell 0x12 differs from both 0x00 and 0xFF and any of the four
  // instructions alters the memory if it takes effect.
  for (size_t a = 0; a < contents.size(); ++a) contents[a] = static_cast<uint8_t>(a);
  sim::ChipModel chip(0, contents);
  // Set before the chip is moved into the board, which owns it from then on.
  chip.setFitting(static_cast<sim::ChipFitting>(fitting));
  chip.setRefuseIgnoredWrites(refuse);
  sim::Board board(std::move(chip), sim::FaultPlan{});
  // EWEN is acknowledged with 1 for every fitting, even with the chip absent, so this reply says
  // nothing about whether a write can work.
  if (ewen) QCOMPARE(board.handle(frameFor(Instruction::Ewen, 0)).reply, std::optional<uint8_t>(1));

  const sim::Exchange x = board.handle(frameFor(instruction, 0, 0x12, 0x00));
  const uint8_t ack = *testing::expectedReply(instruction);
  // With refusal off, an ignored write gets the normal acknowledgement: an absent chip still
  // answers 4 to WRITE. With refusal on, it gets the reply for a cell that was not programmed.
  QCOMPARE(x.reply, std::optional<uint8_t>(programs || !refuse ? ack : sim::kNotProgrammedReply));
  // The write time is spent only on a write that is answered as one.
  QCOMPARE(x.writeCycle, programs || !refuse);
  QCOMPARE(board.chip().memory() != contents, programs);
  // An absent chip reads as 0xFF although the model still holds its contents, 0x12 in this cell,
  // so the expected value can't come from the memory alone.
  const bool absent = fitting == int(sim::ChipFitting::Absent);
  const uint8_t shown = absent ? 0xFF : board.chip().memory()[0x12];
  QCOMPARE(board.handle(frameFor(Instruction::Read, 0, 0x12)).reply, std::optional<uint8_t>(shown));
}

void SimCoreTest::wholeChipInstructionsCoverExactlyTheChip_data() {
  QTest::addColumn<int>("type");
  for (int t = 0; t < protocol::kEepromTypeCount; ++t)
    QTest::newRow(std::string(protocol::chipName(t)).c_str()) << t;
}

// The two steps use different values, and comparing whole vectors also checks the length, so a
// cell missed at the end or one added beyond it would fail.
void SimCoreTest::wholeChipInstructionsCoverExactlyTheChip() {
  QFETCH(int, type);
  const size_t size = static_cast<size_t>(protocol::chipSize(type));
  sim::ChipModel chip(type, std::vector<uint8_t>(size, 0x00));
  // The latch is off after construction; without this both instructions would be acknowledged and
  // change nothing.
  chip.execute(decoded(Instruction::Ewen, type));
  chip.execute(decoded(Instruction::Wral, type, 0, 0xA5));
  QCOMPARE(chip.memory(), std::vector<uint8_t>(size, 0xA5));
  chip.execute(decoded(Instruction::Eral, type));
  QCOMPARE(chip.memory(), std::vector<uint8_t>(size, 0xFF));
}

// A stuck cell keeps the value it had when the chip was built, here 0x00, through single and
// whole-chip instructions alike.
void SimCoreTest::stuckCellsNeverChange() {
  sim::ChipModel chip(0, std::vector<uint8_t>(128, 0x00));
  chip.addStuckCell(0x05);
  chip.addStuckCell(0x7F);
  chip.execute(decoded(Instruction::Ewen, 0));

  // The acknowledgement is the usual one, so a stuck cell can be found only by reading back. Cell
  // 0x06 is an ordinary neighbour and shows that the write itself works.
  QCOMPARE(chip.execute(decoded(Instruction::Write, 0, 0x05, 0x77)).reply, uint8_t{protocol::kAckWrite});
  QCOMPARE(chip.execute(decoded(Instruction::Write, 0, 0x06, 0x77)).reply, uint8_t{protocol::kAckWrite});
  QCOMPARE(chip.execute(decoded(Instruction::Erase, 0, 0x7F)).reply, uint8_t{protocol::kAckErase});
  QCOMPARE(chip.memory()[0x05], uint8_t{0x00});
  QCOMPARE(chip.memory()[0x06], uint8_t{0x77});
  QCOMPARE(chip.memory()[0x7F], uint8_t{0x00});

  chip.execute(decoded(Instruction::Wral, 0, 0, 0x42));
  std::vector<uint8_t> expected(128, 0x42);
  // Every cell but the two stuck ones must follow, so WRAL neither stops at a stuck cell nor skips
  // those after it.
  expected[0x05] = expected[0x7F] = 0x00;
  QCOMPARE(chip.memory(), expected);
  chip.execute(decoded(Instruction::Eral, 0));
  std::fill(expected.begin(), expected.end(), uint8_t{0xFF});
  expected[0x05] = expected[0x7F] = 0x00;
  QCOMPARE(chip.memory(), expected);
}

// The board holds a 9346. Four frames are valid for other chip sizes and the last decodes to no
// instruction at all; all five get the same answer.
void SimCoreTest::foreignFrameIsAnsweredWithoutEffect() {
  sim::Board board(sim::ChipModel(0, std::vector<uint8_t>(128, 0x00)), {});
  // With the latch on, a foreign write that reached the chip would change it; with the latch off
  // the memory check would prove nothing.
  board.handle(frameFor(Instruction::Ewen, 0));
  const FrameBytes foreign[] = {
      frameFor(Instruction::Wral, 4, 0, 0x12), frameFor(Instruction::Write, 1, 0x05, 0x12),
      frameFor(Instruction::Eral, 2), frameFor(Instruction::Ewds, 3), bytesFromHex("000000")};
  for (const FrameBytes& f : foreign) {
    const sim::Exchange x = board.handle(f);
    QVERIFY(!x.forFittedChip);
    QCOMPARE(x.reply, std::optional<uint8_t>(sim::kNotAnInstructionReply));
    QVERIFY(!x.memoryChanged);
  }
  // The answer must not equal any acknowledgement, or the sender would take a foreign frame for a
  // completed instruction.
  QVERIFY(!testing::isAcknowledgement(sim::kNotAnInstructionReply));
  QCOMPARE(board.chip().memory(), std::vector<uint8_t>(128, 0x00));
  // The latch stayed on: the foreign EWDS did not reach the chip.
  QVERIFY(board.chip().writeEnabled());
}

// A fault is written as the frame's number, a kind and sometimes an argument. Faults alter what is
// sent back and not what the chip does, so the last column follows the instruction alone.
void SimCoreTest::faultsShapeTheReply_data() {
  QTest::addColumn<QStringList>("faults");
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<int>("reply");  // -1: none
  QTest::addColumn<QByteArray>("trailing");
  QTest::addColumn<bool>("memoryChanged");
  // The chip holds 0x3C everywhere; frame 1 is EWEN, frame 2 the one under test.
  QTest::newRow("wrong READ") << QStringList{"2:wrong"} << QByteArray("000305") << 0xC3 << QByteArray() << false;
  // 0x0285 is WRITE to cell 5 and 77 its data. The reply would be 04 and becomes EE, yet the cell
  // is written.
  QTest::newRow("wrong WRITE still writes") << QStringList{"2:wrong"} << QByteArray("028577") << 0xEE << QByteArray() << true;
  // The normal answer is already EE, so the wrong one has to be something else: 0x11, its bits
  // inverted. The READ row likewise turns 3C into C3.
  QTest::newRow("wrong foreign frame") << QStringList{"2:wrong"} << QByteArray("000000") << 0x11 << QByteArray() << false;
  QTest::newRow("wrong given byte") << QStringList{"2:wrong:07"} << QByteArray("000305") << 0x07 << QByteArray() << false;
  // 0x03C0 is ERASE of cell 0x40: it goes from 3C to FF although no answer comes.
  QTest::newRow("silent still writes") << QStringList{"2:silent"} << QByteArray("0003C0") << -1 << QByteArray() << true;
  // Silence wins over a wrong reply for the same frame, even with a byte given for it.
  QTest::newRow("silent beats wrong") << QStringList{"2:wrong:07", "2:silent"} << QByteArray("000305") << -1 << QByteArray() << false;
  // The right reply comes first and the three extra bytes, 55 each, follow it separately.
  QTest::newRow("extra") << QStringList{"2:extra:3"} << QByteArray("000305") << 0x3C << QByteArray("555555") << false;
  // Hanging up first leaves neither a reply nor the extra byte, but the write has been carried
  // out. The count of extra bytes may be left out.
  QTest::newRow("hangup-before") << QStringList{"2:extra", "2:hangup-before"} << QByteArray("028577") << -1 << QByteArray() << true;
  // Frame 1 gets the wrong reply and frame 3 is never sent, so frame 2 is answered normally:
  // faults don't spill over to their neighbours.
  QTest::newRow("other frame untouched") << QStringList{"1:wrong", "3:silent"} << QByteArray("000305") << 0x3C << QByteArray() << false;
}

void SimCoreTest::faultsShapeTheReply() {
  QFETCH(QStringList, faults);
  QFETCH(QByteArray, frame);
  QFETCH(int, reply);
  QFETCH(QByteArray, trailing);
  QFETCH(bool, memoryChanged);
  sim::FaultPlan plan;
  // An empty string from add() means the text was accepted; otherwise it holds the error.
  for (const QString& f : faults) QCOMPARE(QString::fromStdString(plan.add(f.toStdString())), QString());
  sim::Board board(sim::ChipModel(0, std::vector<uint8_t>(128, 0x3C)), plan);
  // Uses up number 1 and opens the latch, so that the write rows can change the memory. The latch
  // check after it shows that EWEN takes effect even where its reply is faulted.
  board.handle(frameFor(Instruction::Ewen, 0));
  QVERIFY(board.chip().writeEnabled());

  const sim::Exchange x = board.handle(bytesFromHex(frame.constData()));
  QCOMPARE(x.number, uint64_t{2});
  // No reply and a reply of zero are different things, so presence is compared before the value.
  QCOMPARE(x.reply.has_value(), reply >= 0);
  if (x.reply) QCOMPARE(int(*x.reply), reply);
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(x.trailing.data()), qsizetype(x.trailing.size())).toHex().toUpper(),
           trailing);
  QCOMPARE(x.memoryChanged, memoryChanged);
}

void SimCoreTest::parsesFaultOptions_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("wrong") << "3:wrong" << true;
  QTest::newRow("wrong byte") << "3:wrong:A5" << true;
  QTest::newRow("silent") << "1:silent" << true;
  QTest::newRow("extra count") << "12:extra:5" << true;
  QTest::newRow("stray ms") << "2:stray:250" << true;
  QTest::newRow("hangup-before") << "4:hangup-before" << true;
  QTest::newRow("hangup-after") << "4:hangup-after" << true;
  // Frames are counted from 1, so 0 could never match.
  QTest::newRow("frame 0") << "0:silent" << false;
  QTest::newRow("no kind") << "5" << false;
  QTest::newRow("unknown kind") << "5:garble" << false;
  // The byte is read as hexadecimal: 100 is 256, one more than a byte can hold.
  QTest::newRow("byte too big") << "5:wrong:100" << false;
  QTest::newRow("byte not hex") << "5:wrong:xy" << false;
  // Zero extra bytes would be no fault at all, so it is refused like a malformed option.
  QTest::newRow("extra zero") << "5:extra:0" << false;
  QTest::newRow("argument where none") << "5:silent:1" << false;
  QTest::newRow("negative frame") << "-1:silent" << false;
}

void SimCoreTest::parsesFaultOptions() {
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  sim::FaultPlan plan;
  const std::string error = plan.add(text.toStdString());
  // A refused option must leave the plan empty, so no half-read fault remains behind the error.
  QCOMPARE(error.empty(), accepted);
  QCOMPARE(plan.empty(), !accepted);
}

// Address and data are decimal numbers, frame and reply are hex strings, and fields that the
// instruction lacks are null.
void SimCoreTest::logLineFormat_data() {
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<QString>("line");
  QTest::newRow("READ") << QByteArray("000305")
      << R"({"n":1,"frame":"000305","op":"READ","type":9346,"addr":5,"data":null,"reply":"AB"})";
  // Data 0x12 is logged as 18. EWEN was not sent, so nothing is written, but the line shows the
  // usual 05.
  QTest::newRow("WRAL") << QByteArray("022012")
      << R"({"n":1,"frame":"022012","op":"WRAL","type":9346,"addr":null,"data":18,"reply":"05"})";
  // A frame for another chip is still logged with its own type and address: 0x2FFF is WRITE to
  // 2047 on a 9386. Just the reply EE tells that it had no effect.
  QTest::newRow("foreign WRITE") << QByteArray("2FFF7F")
      << R"({"n":1,"frame":"2FFF7F","op":"WRITE","type":9386,"addr":2047,"data":127,"reply":"EE"})";
  QTest::newRow("INVALID") << QByteArray("000000")
      << R"({"n":1,"frame":"000000","op":"INVALID","type":null,"addr":null,"data":null,"reply":"EE"})";
}

void SimCoreTest::logLineFormat() {
  QFETCH(QByteArray, frame);
  QFETCH(QString, line);
  // A fresh board per row makes the frame number 1, and cells filled with AB give READ its known
  // reply.
  sim::Board board(sim::ChipModel(0, std::vector<uint8_t>(128, 0xAB)), {});
  QCOMPARE(QString::fromStdString(sim::logLine(board.handle(bytesFromHex(frame.constData())))), line);

  sim::FaultPlan silent;
  silent.add("1:silent");
  sim::Board quiet(sim::ChipModel(0, std::vector<uint8_t>(128, 0xAB)), silent);
  // The reply is the last field, so checking the end of the line is enough, and the same row works
  // for all four frames. A silent fault logs null, not an empty string.
  QVERIFY(sim::logLine(quiet.handle(bytesFromHex(frame.constData()))).ends_with(R"("reply":null})"));
}

QTEST_APPLESS_MAIN(SimCoreTest)
#include "test_sim_core.moc"
