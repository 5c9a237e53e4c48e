// The simulated board's extension without its pseudo-terminal, where the line cannot
// show a fault: how many READ instructions the chip was clocked, what a part of
// another width makes of a range, and what each fault makes of a request's reply,
// byte for byte.
#include <QtTest>

#include "board_link.h"
#include "boardshell/request_recogniser.h"
#include "protocol/board_extension.h"
#include "protocol/eeprom_types.h"
#include "sim/board.h"
#include "sim/chip_model.h"
#include "support/frame_for.h"

using namespace korvane;
using namespace korvane::protocol::ext;
using boardshell::Recognised;
using protocol::Instruction;

// Lets addColumn and QFETCH carry a Range inside a QVariant. The macro specialises a Qt template,
// so it stands at global scope and spells the type out in full.
Q_DECLARE_METATYPE(korvane::protocol::ext::Range)

namespace {

// Gives 1, 8, 15 and so on, modulo 256. Since 7 is odd, any 256 neighbouring bytes all differ, so
// a read that starts at a wrong address or wraps wrongly shows up; bytes 256 apart are equal.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
  return v;
}

// The items the board's recogniser makes of these bytes.
std::vector<Recognised> recognise(const std::vector<uint8_t>& bytes) {
  boardshell::RequestRecogniser r(100, 500);
  r.feed(bytes.data(), bytes.size(), 0);
  std::vector<Recognised> items;
  while (auto item = r.next()) items.push_back(*item);
  return items;
}

// Joins the pieces without a separator, so a comparison sees the bytes in order but not where one
// piece ends and the next begins. No pieces give an empty string, the same as a silent reply.
// Upper case matches the literals in the data tables.
QByteArray hex(const std::vector<std::vector<uint8_t>>& pieces) {
  QByteArray all;
  for (const auto& p : pieces) all += QByteArray(reinterpret_cast<const char*>(p.data()), qsizetype(p.size()));
  return all.toHex().toUpper();
}

}  // namespace

// Qt Test runs each slot once per row of the _data slot of the same name. Every row builds its own
// chip, plan or board, so nothing carries over from one row to the next.
class SimExtensionCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void readInstructionsClocked_data();
  void readInstructionsClocked();
  void rangeOfAnotherWidth();
  void faultsShapeExtensionReplies_data();
  void faultsShapeExtensionReplies();
  void faultsShapeWriteAnswers_data();
  void faultsShapeWriteAnswers();
  void parsesExtensionFaults_data();
  void parsesExtensionFaults();
};

void SimExtensionCoreTest::readInstructionsClocked_data() {
  QTest::addColumn<Range>("range");
  QTest::newRow("9346 whole, one READ an address") << Range{0, false, 0, 128, false};
  QTest::newRow("9346 whole, sequential") << Range{0, false, 0, 128, true};
  // First and count are in units, here words: word 1023 is bytes 2046 and 2047, the end of the
  // 2048-byte chip.
  QTest::newRow("9386 x16 last word") << Range{4, true, 1023, 1, false};
  QTest::newRow("9386 x16 tail, sequential") << Range{4, true, 1000, 24, true};
}

void SimExtensionCoreTest::readInstructionsClocked() {
  QFETCH(Range, range);
  sim::ChipModel chip(range.type, counting(size_t(protocol::chipSize(range.type))));
  // The chip must be set to the range's organisation before the read, or it would not drive the
  // line, as rangeOfAnotherWidth shows for a word read on a chip left in bytes.
  chip.setOrg16(range.org16);
  const sim::ChipModel::ReadOut out = chip.read(range);
  // A sequential read costs one instruction however long it is. Otherwise it costs one per unit,
  // so an x16 range counts words and not bytes.
  QCOMPARE(chip.readInstructions(), range.sequential ? uint64_t{1} : uint64_t{range.count});
  QVERIFY(out.driven);
  // Turns the unit address into a byte offset: the x16 tail starts at word 1000, so its 24 words
  // are compared with bytes 2000 to 2047.
  const size_t from = range.first * size_t(unitBytes(range.org16));
  QCOMPARE(out.data, std::vector<uint8_t>(chip.memory().begin() + std::ptrdiff_t(from),
                                          chip.memory().begin() + std::ptrdiff_t(from + range.byteCount())));
}

// The board clocks the range's type whatever is fitted.
void SimExtensionCoreTest::rangeOfAnotherWidth() {
  sim::ChipModel small(1, counting(256));  // a 9356 takes the 9366's 9 address bits
  // Opens the write latch, without which the writeUnit below could not program the cell.
  small.execute(protocol::decodeFrame(testing::frameFor(Instruction::Ewen, 1)));
  // Asks for addresses 254 to 257. The smaller chip drops the ninth bit, so 256 and 257 come from
  // cells 0 and 1.
  sim::ChipModel::ReadOut out = small.read({2, false, 254, 4, true});
  QCOMPARE(out.data, (std::vector<uint8_t>{small.memory()[254], small.memory()[255], small.memory()[0], small.memory()[1]}));
  QVERIFY(out.driven);
  // The same wrap holds for writing: address 259 lands on cell 3.
  QCOMPARE(small.writeUnit(256 + 3, 2, false, 0x99), sim::ChipModel::Programmed::Done);
  QCOMPARE(small.memory()[3], uint8_t{0x99});

  sim::ChipModel large(4, counting(2048));  // a 9386 does not answer a 9346's 7 bits
  // With the latch open, the Ignored results below come from the address width and not from write
  // protection.
  large.execute(protocol::decodeFrame(testing::frameFor(Instruction::Ewen, 4)));
  out = large.read({0, false, 0, 2, false});
  // An undriven line reads as ones, so FF alone cannot be told from an erased cell; the driven
  // flag settles it.
  QCOMPARE(out.data, (std::vector<uint8_t>{0xFF, 0xFF}));
  QVERIFY(!out.driven);
  QCOMPARE(large.writeUnit(0, 0, false, 0x99), sim::ChipModel::Programmed::Ignored);
  // Nor does it take words: the x16 count is one bit short.
  QCOMPARE(large.writeUnit(0, 4, true, 0x9999), sim::ChipModel::Programmed::Ignored);
  QVERIFY(!large.read({4, true, 0, 1, false}).driven);
  // Neither ignored write may have touched a single cell.
  QCOMPARE(large.memory(), counting(2048));
}

void SimExtensionCoreTest::faultsShapeExtensionReplies_data() {
  QTest::addColumn<QStringList>("faults");
  QTest::addColumn<QByteArray>("sent");  // in hex
  QTest::addColumn<bool>("hangup");
  // A streamed read of 9346 addresses 10..13, which hold 0x5A: A6 0010 04 5A5A5A5A CRC, A7 00.
  const std::vector<uint8_t> data(4, 0x5A);
  // Ten bytes: four of header, four of data, two of CRC. The array copies them before the
  // temporary block is destroyed at the end of the statement. In the rows below, two hex digits
  // stand for one byte.
  const QByteArray block = QByteArray(reinterpret_cast<const char*>(readBlock(0x10, data).data()), 10).toHex().toUpper();
  QTest::newRow("none") << QStringList{} << block + "A700" << false;
  QTest::newRow("silent") << QStringList{"1:silent"} << QByteArray() << false;
  // Only the first byte changes: A6 inverted is 59.
  QTest::newRow("wrong") << QStringList{"1:wrong"} << "59" + block.mid(2) + "A700" << false;
  QTest::newRow("wrong given byte") << QStringList{"1:wrong:EE"} << "EE" + block.mid(2) + "A700" << false;
  // Data byte 2 follows four header bytes, so it is byte 6 of the block, at hex digits 12 and 13.
  // 5A is inverted to A5 while the CRC stays that of the true data.
  QTest::newRow("corrupt byte 2") << QStringList{"1:corrupt:2"} << block.left(12) + "A5" + block.mid(14) + "A700"
                                  << false;
  // The range has data bytes 0 to 3, so index 4 hits nothing.
  QTest::newRow("corrupt beyond the range") << QStringList{"1:corrupt:4"} << block + "A700" << false;
  QTest::newRow("hangup-before") << QStringList{"1:hangup-before"} << QByteArray() << true;
  QTest::newRow("hangup-after") << QStringList{"1:hangup-after"} << block + "A700" << true;
  QTest::newRow("hangup-mid:3") << QStringList{"1:hangup-mid:3"} << block.left(6) << true;
  // The whole reply is 12 bytes, so a count of 100 lets all of it out, and the board still hangs
  // up.
  QTest::newRow("hangup-mid after the reply") << QStringList{"1:hangup-mid:100"} << block + "A700" << true;
  QTest::newRow("another request's fault") << QStringList{"2:silent"} << block + "A700" << false;
}

void SimExtensionCoreTest::faultsShapeExtensionReplies() {
  QFETCH(QStringList, faults);
  QFETCH(QByteArray, sent);
  QFETCH(bool, hangup);
  sim::FaultPlan plan;
  // add returns an empty string when it accepts the fault, and the error text otherwise.
  for (const QString& f : faults) QCOMPARE(plan.add(f.toStdString()), std::string());
  sim::Board board(sim::ChipModel(0, std::vector<uint8_t>(128, 0x5A)), plan);
  const auto items = recognise(*readRequest({0, false, 0x10, 4, true}));
  QCOMPARE(items.size(), size_t{1});
  const sim::ExtensionReply x = board.request(items[0]);
  QCOMPARE(x.number, uint64_t{1});
  QCOMPARE(hex(x.pieces), sent);
  QCOMPARE(x.hangup, hangup);
  QVERIFY(x.logLine);
  // The log tells what went out.
  QVERIFY2(QByteArray::fromStdString(*x.logLine).contains(sent.isEmpty() ? "\"reply\":null" : "\"reply\":\"" + sent.left(2) + "\""),
           x.logLine->c_str());
}

void SimExtensionCoreTest::faultsShapeWriteAnswers_data() {
  QTest::addColumn<QStringList>("faults");
  QTest::addColumn<QList<QByteArray>>("answers");  // what goes out for each of the two blocks
  QTest::addColumn<int>("hangupAt");               // block whose answer is followed by the hang-up, -1: none
  QTest::addColumn<int>("written");                // bytes the chip took
  // EWEN is frame 1; the write of 9346 addresses 0..7 in two blocks is request 2.
  QTest::newRow("none") << QStringList{} << QList<QByteArray>{"A8000004", "A8000008"} << -1 << 8;
  // Cells 0 to 5 are programmed, the busy one included, and the block stops there: six bytes
  // taken, 6 and 7 left alone.
  QTest::newRow("busy at address 5") << QStringList{"2:busy:5"} << QList<QByteArray>{"A8000004", "A8EB0005"} << -1 << 6;
  QTest::newRow("silent") << QStringList{"2:silent"} << QList<QByteArray>{"", ""} << -1 << 8;
  QTest::newRow("wrong: the first answer") << QStringList{"2:wrong:11"} << QList<QByteArray>{"11000004", "A8000008"}
                                           << -1 << 8;
  // The count runs across both answers: four bytes of the first and two of the second. The second
  // block is programmed in full all the same.
  QTest::newRow("hangup-mid in the second answer") << QStringList{"2:hangup-mid:6"}
                                                   << QList<QByteArray>{"A8000004", "A800"} << 1 << 8;
  // The first block is programmed before the hang-up, hence four bytes. The single entry means the
  // second block is never handed to the board.
  QTest::newRow("hangup-before") << QStringList{"2:hangup-before"} << QList<QByteArray>{""} << 0 << 4;
  QTest::newRow("hangup-after") << QStringList{"2:hangup-after"} << QList<QByteArray>{"A8000004", "A8000008"} << 1 << 8;
}

void SimExtensionCoreTest::faultsShapeWriteAnswers() {
  QFETCH(QStringList, faults);
  QFETCH(QList<QByteArray>, answers);
  QFETCH(int, hangupAt);
  QFETCH(int, written);
  sim::FaultPlan plan;
  for (const QString& f : faults) QCOMPARE(plan.add(f.toStdString()), std::string());
  sim::Board board(sim::ChipModel(0, std::vector<uint8_t>(128, 0x00)), plan);
  // Opens the latch, and also takes number 1, which is why the faults in the table name request 2.
  board.handle(testing::frameFor(Instruction::Ewen, 0));
  std::vector<uint8_t> bytes = *writeRequest({0, false, 0, 8, false});
  const std::vector<uint8_t> data = counting(8);
  for (const auto& b : writeBlocks(data, 4, false)) bytes.insert(bytes.end(), b.begin(), b.end());
  const auto items = recognise(bytes);
  // The write request itself, then its two data blocks of four bytes.
  QCOMPARE(items.size(), size_t{3});
  QVERIFY(!board.request(items[0]).logLine);  // a write is logged when it ends
  for (int i = 0; i < answers.size(); ++i) {
    const sim::ExtensionReply x = board.writeData(items[size_t(i) + 1]);
    QCOMPARE(x.number, uint64_t{2});
    QCOMPARE(hex(x.pieces), answers[i]);
    QCOMPARE(x.hangup, i == hangupAt);
    // The log line comes only with the answer that ends the write, whether that is the last block,
    // a busy stop or a hang-up.
    QCOMPARE(x.logLine.has_value(), i == answers.size() - 1);
  }
  // The chip took every byte the board programmed, whatever the answers said.
  std::vector<uint8_t> expected(8, 0x00);
  // The chip starts as zeros and none of the eight data bytes is zero, so each cell shows whether
  // it was programmed.
  std::copy(data.begin(), data.begin() + written, expected.begin());
  QCOMPARE(std::vector<uint8_t>(board.chip().memory().begin(), board.chip().memory().begin() + 8), expected);
}

void SimExtensionCoreTest::parsesExtensionFaults_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("corrupt") << "2:corrupt" << true;
  // 2047 is the last byte address of the 2048-byte 9386.
  QTest::newRow("corrupt byte") << "2:corrupt:2047" << true;
  QTest::newRow("corrupt beyond any chip") << "2:corrupt:4096" << false;
  QTest::newRow("hangup-mid") << "2:hangup-mid" << true;
  QTest::newRow("hangup-mid count") << "2:hangup-mid:70" << true;
  QTest::newRow("hangup-mid none") << "2:hangup-mid:0" << false;
  QTest::newRow("busy") << "2:busy:12" << true;
  QTest::newRow("busy not a number") << "2:busy:x" << false;
}

void SimExtensionCoreTest::parsesExtensionFaults() {
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  sim::FaultPlan plan;
  // Checks only whether the text is accepted, not what the error message says.
  QCOMPARE(plan.add(text.toStdString()).empty(), accepted);
}

// No application object is created: the tests call the chip and board directly and need no event
// loop.
QTEST_APPLESS_MAIN(SimExtensionCoreTest)
#include "test_sim_extension_core.moc"
