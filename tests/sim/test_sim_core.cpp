// The simulated board without its pseudo-terminal: the chip, its flaky bits, and what
// the faults make of a reply. Taking frames apart is the protocol library's
// (tests/protocol), gathering them from the line the board shell's (tests/boardshell).
#include <QtTest>
#include <set>

#include "protocol/eeprom_types.h"
#include "protocol/frames.h"
#include "sim/board.h"
#include "sim/chip_model.h"
#include "sim/fault_plan.h"
#include "boardshell/flaky_bits.h"
#include "support/frame_for.h"
#include "support/locale_variables.h"
#include "support/protocol_helpers.h"

using namespace korvane;
using korvane::testing::frameFor;
using protocol::DecodedFrame;
using protocol::Instruction;
using FrameBytes = protocol::Frame;

// Lets a QVariant hold an Instruction, which addColumn and QFETCH need. The macro must stand at
// global scope, outside any namespace, and before the first use of the type as a column.
Q_DECLARE_METATYPE(protocol::Instruction)

namespace {

// Builds the frame and takes it apart again with the protocol's own decoder, so that tests can
// hand chip.execute() a decoded frame without a Board in between. Address and data stay 0 for
// instructions that carry none.
DecodedFrame decoded(Instruction instruction, int type, uint32_t address = 0, uint8_t data = 0) {
  return protocol::decodeFrame(frameFor(instruction, type, address, data));
}

FrameBytes bytesFromHex(const char* hex) {
  // Needs at least six hex digits, as three bytes are read without a length check. The casts are
  // required because char may be signed and the braces allow no narrowing.
  const QByteArray b = QByteArray::fromHex(hex);
  return {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2])};
}

// How the host reads the whole chip.
enum class Route { Frames, Streamed, StreamedSequential };

// A chip of type and organisation holding a pattern, with the flaky bits written as
// the command line takes them, drawn from seed.
sim::ChipModel flakyChip(int type, bool org16, const QStringList& bits, uint32_t seed = boardshell::kDefaultFlakySeed) {
  std::vector<uint8_t> contents(static_cast<size_t>(protocol::chipSize(type)));
  // 37 is odd, so the pattern runs through all 256 byte values before it repeats and neighbouring
  // bytes differ: address 0 holds 11, address 5 holds 5 * 37 + 11 = 196 (0xC4). A read from the
  // wrong place therefore shows.
  for (size_t a = 0; a < contents.size(); ++a) contents[a] = uint8_t(a * 37 + 11);
  sim::ChipModel chip(type, std::move(contents));
  chip.setOrg16(org16);
  chip.flakyContacts().setSeed(seed);
  for (const QString& text : bits) {
    boardshell::FlakyBit bit;
    const std::string error = boardshell::parseFlakyBit(text.toStdString(), bit);
    // A text that does not parse is a mistake in the test table, so the run ends here. Going on
    // would leave a chip without the bit, and the test would then report something misleading.
    if (!error.empty()) qFatal("%s", error.c_str());
    chip.flakyContacts().add(bit);
  }
  return chip;
}

// What one read of the whole chip gives: each byte address's READ frame, or one
// streamed read of every byte (word).
std::vector<uint8_t> readWhole(sim::ChipModel& chip, Route route) {
  // The chip is taken by mutable reference because reads use up draws of its flaky bits: two reads
  // of the same chip may differ, and the order of reads matters to a test that compares sequences.
  const int type = chip.type();
  if (route == Route::Frames) {
    std::vector<uint8_t> replies;
    // Counts byte addresses even with x16, so this route gives one reply per byte in either
    // organisation.
    for (uint32_t a = 0; a < uint32_t(protocol::chipSize(type)); ++a)
      replies.push_back(chip.execute(decoded(Instruction::Read, type, a)).reply);
    return replies;
  }
  // A streamed range is counted in units, which are words with x16 and bytes otherwise, so the
  // byte size would be wrong here for an x16 chip.
  const uint32_t units = protocol::ext::unitCount(type, chip.org16());
  return chip.read({type, chip.org16(), 0, units, route == Route::StreamedSequential}).data;
}

}  // namespace

// Route lives in the unnamed namespace but the macro needs global scope, so it can only come after
// that namespace is closed.
Q_DECLARE_METATYPE(Route)

class SimCoreTest : public QObject {
  Q_OBJECT

 private slots:
  // The option errors compared are those of an English locale.
  void initTestCase() { testing::speakEnglish(); }
  // QtTest pairs a slot with its table by name: latchGatesEveryWritingInstruction_data() runs
  // first, then the test once for each row. Renaming one without the other leaves the test without
  // its rows.
  void latchGatesEveryWritingInstruction_data();
  void latchGatesEveryWritingInstruction();
  void ignoredWritesRefusedOnRequest_data();
  void ignoredWritesRefusedOnRequest();
  void wholeChipInstructionsCoverExactlyTheChip_data();
  void wholeChipInstructionsCoverExactlyTheChip();
  void stuckCellsNeverChange();
  void flakyBitAtFullChanceAlwaysInverts_data();
  void flakyBitAtFullChanceAlwaysInverts();
  void flakyBitAtHalfChanceRepeatsWithItsSeed_data();
  void flakyBitAtHalfChanceRepeatsWithItsSeed();
  void parsesFlakyBits_data();
  void parsesFlakyBits();

  void foreignFrameIsAnsweredWithoutEffect();
  void faultsShapeTheReply_data();
  void faultsShapeTheReply();
  void parsesFaultOptions_data();
  void parsesFaultOptions();
  void logLineFormat_data();
  void logLineFormat();
};

void SimCoreTest::latchGatesEveryWritingInstruction_data() {
  QTest::addColumn<Instruction>("instruction");
  QTest::addColumn<int>("type");
  QTest::addColumn<uint8_t>("ack");
  const struct { Instruction i; uint8_t ack; } writers[] = {
      {Instruction::Write, protocol::kAckWrite}, {Instruction::Erase, protocol::kAckErase},
      {Instruction::Eral, protocol::kAckEral},   {Instruction::Wral, protocol::kAckWral}};
  // Four instructions on two chip types make eight rows. Type 0 has 128 bytes and type 4 has 2048,
  // so both a short and a long address are tried.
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
  // Three bytes before the end, 0x7D of 128 or 0x7FD of 2048. It is deliberately not address 0,
  // which serves further down to tell a one-byte instruction from one that takes the whole chip.
  const uint32_t address = static_cast<uint32_t>(size - 3);
  sim::ChipModel chip(type, std::vector<uint8_t>(size, 0x00));
  const std::vector<uint8_t> blank = chip.memory();

  // Off at power-up: acknowledged, but nothing written.
  QVERIFY(!chip.writeEnabled());
  auto r = chip.execute(decoded(instruction, type, address, 0x3C));
  QCOMPARE(r.reply, ack);
  QVERIFY(!r.memoryChanged);
  QCOMPARE(chip.memory(), blank);

  // EWEN opens the latch. The same instruction with the same operands is then sent again, so the
  // latch is all that differs between the two attempts.
  QCOMPARE(chip.execute(decoded(Instruction::Ewen, type)).reply, uint8_t{protocol::kAckEwen});
  r = chip.execute(decoded(instruction, type, address, 0x3C));
  QCOMPARE(r.reply, ack);
  QVERIFY(r.memoryChanged);
  // WRITE and WRAL leave the data byte, ERASE and ERAL leave 0xFF. Both differ from the 0x00 the
  // chip starts with, so an instruction that did nothing cannot pass.
  const uint8_t expected = instruction == Instruction::Write || instruction == Instruction::Wral ? 0x3C : 0xFF;
  QCOMPARE(chip.execute(decoded(Instruction::Read, type, address)).reply, expected);
  QCOMPARE(chip.memory()[address], expected);
  // Byte 0 lies outside the addressed place: ERAL and WRAL must have reached it, WRITE and ERASE
  // must have left it at 0x00.
  QCOMPARE(chip.memory()[0], instruction == Instruction::Eral || instruction == Instruction::Wral
                                 ? expected : uint8_t{0x00});

  // EWDS closes the latch again.
  QCOMPARE(chip.execute(decoded(Instruction::Ewds, type)).reply, uint8_t{protocol::kAckEwds});
  const std::vector<uint8_t> written = chip.memory();
  // The data is new (0x11, not 0x3C) and so is the address, so a WRITE or WRAL slipping past the
  // closed latch would alter the memory and fail the comparison below.
  r = chip.execute(decoded(instruction, type, 0, 0x11));
  QCOMPARE(r.reply, ack);
  QVERIFY(!r.memoryChanged);
  QCOMPARE(chip.memory(), written);
}

void SimCoreTest::ignoredWritesRefusedOnRequest_data() {
  QTest::addColumn<Instruction>("instruction");
  // Carried as an int because ChipFitting is not declared as a metatype here; the test casts it
  // back.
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
  // Seven cases for each of four instructions, 28 rows. Only a chip that is present and has had
  // EWEN is programmed; refusing or acknowledging decides just what the host is told about the
  // others.
  for (Instruction i : {Instruction::Write, Instruction::Erase, Instruction::Eral, Instruction::Wral})
    for (const auto& c : cases)
      QTest::addRow("%s, %s", protocol::instructionName(i).data(), c.name)
          << i << int(c.fitting) << c.ewen << c.refuse << c.programs;
}

void SimCoreTest::ignoredWritesRefusedOnRequest() {
  QFETCH(Instruction, instruction);
  QFETCH(int, fitting);
  QFETCH(bool, ewen);
  QFETCH(bool, refuse);
  QFETCH(bool, programs);
  std::vector<uint8_t> contents(128);
  // Each byte holds its own address, so 0x12 holds 0x12. All four instructions would change it,
  // WRITE and WRAL to 0x00, ERASE and ERAL to 0xFF, and comparing the whole memory is enough to
  // see whether one took effect.
  for (size_t a = 0; a < contents.size(); ++a) contents[a] = static_cast<uint8_t>(a);
  sim::ChipModel chip(0, contents);
  chip.setFitting(static_cast<sim::ChipFitting>(fitting));
  chip.setRefuseIgnoredWrites(refuse);
  sim::Board board(std::move(chip), sim::FaultPlan{});
  // EWEN is answered with 1 whatever the fitting, even for an absent chip with refusing switched
  // on: refusal concerns the writing instructions alone.
  if (ewen) QCOMPARE(board.handle(frameFor(Instruction::Ewen, 0)).reply, std::optional<uint8_t>(1));

  const sim::Exchange x = board.handle(frameFor(instruction, 0, 0x12, 0x00));
  const uint8_t ack = *testing::expectedReply(instruction);
  // The ordinary acknowledgement comes back when the write took effect, and also when it was
  // ignored but refusing is off. Only an ignored write with refusing on gets kNotProgrammedReply.
  QCOMPARE(x.reply, std::optional<uint8_t>(programs || !refuse ? ack : sim::kNotProgrammedReply));
  // The write time is spent only on a write that is answered as one.
  QCOMPARE(x.writeCycle, programs || !refuse);
  QCOMPARE(board.chip().memory() != contents, programs);
  const bool absent = fitting == int(sim::ChipFitting::Absent);
  // An absent chip reads as 0xFF although the model still keeps its contents, so memory() cannot
  // be used as the expected value there.
  const uint8_t shown = absent ? 0xFF : board.chip().memory()[0x12];
  QCOMPARE(board.handle(frameFor(Instruction::Read, 0, 0x12)).reply, std::optional<uint8_t>(shown));
}

void SimCoreTest::wholeChipInstructionsCoverExactlyTheChip_data() {
  QTest::addColumn<int>("type");
  for (int t = 0; t < protocol::kEepromTypeCount; ++t)
    QTest::newRow(std::string(protocol::chipName(t)).c_str()) << t;
}

void SimCoreTest::wholeChipInstructionsCoverExactlyTheChip() {
  QFETCH(int, type);
  const size_t size = static_cast<size_t>(protocol::chipSize(type));
  sim::ChipModel chip(type, std::vector<uint8_t>(size, 0x00));
  // Without EWEN both instructions below would be acknowledged and ignored, and the chip would
  // stay at 0x00.
  chip.execute(decoded(Instruction::Ewen, type));
  chip.execute(decoded(Instruction::Wral, type, 0, 0xA5));
  // 0xA5 is neither the initial 0x00 nor the erased 0xFF, so each step leaves its own mark.
  // Comparing whole vectors catches a byte missed at the end as well as a memory that changed its
  // size.
  QCOMPARE(chip.memory(), std::vector<uint8_t>(size, 0xA5));
  chip.execute(decoded(Instruction::Eral, type));
  QCOMPARE(chip.memory(), std::vector<uint8_t>(size, 0xFF));
}

void SimCoreTest::stuckCellsNeverChange() {
  sim::ChipModel chip(0, std::vector<uint8_t>(128, 0x00));
  // One cell inside the chip and the last one, 0x7F. Both keep the 0x00 the chip was built with.
  chip.addStuckCell(0x05);
  chip.addStuckCell(0x7F);
  chip.execute(decoded(Instruction::Ewen, 0));

  // A stuck cell is acknowledged like any other, so a host can learn of it only by reading back.
  // The neighbour 0x06 takes the same data and shows that the fault stays with its own address.
  QCOMPARE(chip.execute(decoded(Instruction::Write, 0, 0x05, 0x77)).reply, uint8_t{protocol::kAckWrite});
  QCOMPARE(chip.execute(decoded(Instruction::Write, 0, 0x06, 0x77)).reply, uint8_t{protocol::kAckWrite});
  QCOMPARE(chip.execute(decoded(Instruction::Erase, 0, 0x7F)).reply, uint8_t{protocol::kAckErase});
  QCOMPARE(chip.memory()[0x05], uint8_t{0x00});
  QCOMPARE(chip.memory()[0x06], uint8_t{0x77});
  QCOMPARE(chip.memory()[0x7F], uint8_t{0x00});

  // The whole-chip instructions must pass over the stuck cells too, while all 126 others change.
  chip.execute(decoded(Instruction::Wral, 0, 0, 0x42));
  std::vector<uint8_t> expected(128, 0x42);
  expected[0x05] = expected[0x7F] = 0x00;
  QCOMPARE(chip.memory(), expected);
  chip.execute(decoded(Instruction::Eral, 0));
  std::fill(expected.begin(), expected.end(), uint8_t{0xFF});
  expected[0x05] = expected[0x7F] = 0x00;
  QCOMPARE(chip.memory(), expected);
}

void SimCoreTest::flakyBitAtFullChanceAlwaysInverts_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("org16");
  QTest::addColumn<QStringList>("bits");
  QTest::addColumn<Route>("route");
  QTest::addColumn<bool>("live");   // the bits apply at the board's clock
  QTest::addColumn<bool>("shows");  // an inverted bit is among those this route shifts out
  // Bits are written ADDR:BIT:PERCENT with an optional KHZ, and a bit applies only above that
  // clock. The threshold 999 is live and 1000 is not, so a clock equal to the threshold does not
  // count as above it.
  const struct {
    const char* name;
    int type;
    bool org16;
    QStringList bits;
    Route route;
    bool live, shows;
  } cases[] = {
      {"x8 frames", 0, false, {"05:3:100"}, Route::Frames, true, true},
      {"x8 streamed", 0, false, {"05:3:100", "7F:7:100"}, Route::Streamed, true, true},
      {"x8 streamed sequential", 2, false, {"1FF:0:100", "0:6:100"}, Route::StreamedSequential, true, true},
      // Word 2's high byte: bit 2 is word bit 10, among the frame's bits 14..7.
      {"x16 frames, high byte", 0, true, {"04:2:100"}, Route::Frames, true, true},
      {"x16 frames, low byte bit 7", 0, true, {"05:7:100"}, Route::Frames, true, true},
      // Word bit 0 never leaves the part in a three-byte READ.
      {"x16 frames, low byte bit 0", 0, true, {"05:0:100"}, Route::Frames, true, false},
      {"x16 streamed, low byte bit 0", 0, true, {"05:0:100"}, Route::Streamed, true, true},
      {"9386 x16 streamed sequential", 4, true, {"7FE:7:100", "7FF:1:100"}, Route::StreamedSequential, true, true},
      {"clock above the threshold", 0, false, {"05:3:100:999"}, Route::Frames, true, true},
      {"clock at the threshold", 0, false, {"05:3:100:1000"}, Route::Frames, false, false},
      {"clock below the threshold, streamed", 0, true, {"05:3:100:5000"}, Route::StreamedSequential, false, false},
  };
  for (const auto& c : cases)
    QTest::newRow(c.name) << c.type << c.org16 << c.bits << c.route << c.live << c.shows;
}

// Every read gives what a chip holding the flaky bits inverted gives, and nothing but
// the flaky bits differs; the contents stay as they were.
void SimCoreTest::flakyBitAtFullChanceAlwaysInverts() {
  QFETCH(int, type);
  QFETCH(bool, org16);
  QFETCH(QStringList, bits);
  QFETCH(Route, route);
  QFETCH(bool, live);
  QFETCH(bool, shows);
  sim::ChipModel flaky = flakyChip(type, org16, bits);
  // Built by the same helper with no bits, so it holds the same pattern and differs from the flaky
  // chip in nothing else.
  sim::ChipModel clean = flakyChip(type, org16, {});
  std::vector<uint8_t> inverted = clean.memory();
  if (live)
    for (const QString& text : bits) {
      boardshell::FlakyBit bit;
      // The result can be ignored: flakyChip() has already parsed the same text and would have
      // ended the run on an error.
      boardshell::parseFlakyBit(text.toStdString(), bit);
      // For 05:3:100 the mask is 0x08, and byte 5 goes from 0xC4 to 0xCC.
      inverted[bit.address] ^= uint8_t(1u << bit.bit);
    }
  sim::ChipModel reference(type, inverted);
  reference.setOrg16(org16);
  // The expected data comes from an ordinary chip read by the same route, so the test need not
  // work out which bits that route shifts out, or in what order.
  const std::vector<uint8_t> expected = readWhole(reference, route);
  // Checks the row itself: where shows is true the inversion must be visible in this route,
  // otherwise the comparison below would pass without testing anything. Where it is false both
  // reads must be equal.
  QCOMPARE(expected != readWhole(clean, route), shows);
  // Several passes, because a bit at 100 percent must invert on each read and not merely on the
  // first.
  for (int pass = 0; pass < 3; ++pass) QCOMPARE(readWhole(flaky, route), expected);
  QCOMPARE(flaky.memory(), clean.memory());
  // Inverted reads must not count as a change of the contents.
  QVERIFY(!flaky.takeChanged());
}

void SimCoreTest::flakyBitAtHalfChanceRepeatsWithItsSeed_data() {
  QTest::addColumn<bool>("org16");
  QTest::addColumn<Route>("route");
  QTest::newRow("x8 frames") << false << Route::Frames;
  QTest::newRow("x8 streamed") << false << Route::Streamed;
  QTest::newRow("x16 streamed sequential") << true << Route::StreamedSequential;
}

// Over many reads a bit of even chance reads both ways, bit 6 of byte 0x21 and bit 1 of
// 0x20 (word bits 14 and 9 with x16, both shown by frames); the same seed draws the
// same sequence, another seed another one.
void SimCoreTest::flakyBitAtHalfChanceRepeatsWithItsSeed() {
  QFETCH(bool, org16);
  QFETCH(Route, route);
  // Masks 0x02 in byte 0x20 and 0x40 in byte 0x21, the two values the x8 check below looks for.
  const QStringList bits{"20:1:50", "21:6:50"};
  const sim::ChipModel clean = flakyChip(0, org16, {});
  // Builds a new chip on each call, so the draws start again from the seed. Reading on with an
  // earlier chip would continue its sequence, and the repeat check would fail.
  auto sequence = [&](uint32_t seed) {
    sim::ChipModel chip = flakyChip(0, org16, bits, seed);
    std::vector<std::vector<uint8_t>> reads;
    for (int i = 0; i < 64; ++i) reads.push_back(readWhole(chip, route));
    return reads;
  };
  const auto reads = sequence(7);
  // readWhole() needs a chip it may modify, and clean is const.
  sim::ChipModel cleanCopy = clean;
  const std::vector<uint8_t> right = readWhole(cleanCopy, route);
  std::set<std::vector<uint8_t>> seen;
  for (const std::vector<uint8_t>& read : reads) {
    seen.insert(read);
    for (size_t a = 0; a < read.size(); ++a) {
      // XOR with the clean read leaves exactly the inverted bits. With x8 both the byte and the
      // mask are checked, with x16 only that the byte belongs to the flaky word.
      const uint8_t flipped = read[a] ^ right[a];
      if (flipped == 0) continue;
      // Only the flaky bits, wherever this route shifts them out.
      const bool flakyPlace = org16 ? a == 0x20 || a == 0x21 : (a == 0x20 && flipped == 0x02) || (a == 0x21 && flipped == 0x40);
      QVERIFY2(flakyPlace, qPrintable(QStringLiteral("byte %1 read XOR %2").arg(a, 0, 16).arg(flipped, 0, 16)));
    }
  }
  // Two bits, four ways to read them: all four come up.
  QCOMPARE(seen.size(), size_t{4});
  QVERIFY(seen.count(right));
  // The order of the 64 reads is compared too, not just which readings occur. The seeds are fixed,
  // so the outcome does not vary from run to run.
  QCOMPARE(sequence(7), reads);
  QVERIFY(sequence(8) != reads);
}

void SimCoreTest::parsesFlakyBits_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("error");  // empty: accepted
  QTest::addColumn<int>("address");
  QTest::addColumn<int>("bit");
  QTest::addColumn<int>("percent");
  QTest::addColumn<int>("aboveKhz");  // -1: none
  QTest::newRow("plain") << "7f:7:100" << "" << 0x7F << 7 << 100 << -1;
  // Takes the lowest bit and the lowest percentage allowed, and an address with the 0x prefix.
  QTest::newRow("0x, threshold") << "0x1A:0:1:999" << "" << 0x1A << 0 << 1 << 999;
  // The only row that spells out the whole message, with the option name and the quoted text; the
  // others give just the part that names the faulty field. The zeros in rejected rows are fillers
  // that are never fetched.
  QTest::newRow("too few parts") << "05:3" << "--flaky: '05:3': needs ADDR:BIT:PERCENT[:KHZ]" << 0 << 0 << 0 << 0;
  QTest::newRow("too many parts") << "05:3:50:1:2" << "needs ADDR:BIT:PERCENT[:KHZ]" << 0 << 0 << 0 << 0;
  QTest::newRow("address not hex") << "g5:3:50" << "ADDR must be a hex address" << 0 << 0 << 0 << 0;
  QTest::newRow("bit 8") << "05:8:50" << "BIT must be 0..7" << 0 << 0 << 0 << 0;
  QTest::newRow("bit negative") << "05:-1:50" << "BIT must be 0..7" << 0 << 0 << 0 << 0;
  QTest::newRow("percent 0") << "05:3:0" << "PERCENT must be 1..100" << 0 << 0 << 0 << 0;
  QTest::newRow("percent 101") << "05:3:101" << "PERCENT must be 1..100" << 0 << 0 << 0 << 0;
  QTest::newRow("percent sign") << "05:3:50%" << "PERCENT must be 1..100" << 0 << 0 << 0 << 0;
  QTest::newRow("threshold not a number") << "05:3:50:fast" << "KHZ must be a whole number" << 0 << 0 << 0 << 0;
  // A trailing colon counts as a fourth part that is empty, and is refused rather than read as no
  // threshold.
  QTest::newRow("threshold empty") << "05:3:50:" << "KHZ must be a whole number" << 0 << 0 << 0 << 0;
}

void SimCoreTest::parsesFlakyBits() {
  QFETCH(QString, text);
  QFETCH(QString, error);
  boardshell::FlakyBit parsed;
  const QString said = QString::fromStdString(boardshell::parseFlakyBit(text.toStdString(), parsed));
  // The two cases are kept apart because every string contains the empty one: contains() alone
  // would let an unexpected error pass in an accepted row.
  QVERIFY2(error.isEmpty() ? said.isEmpty() : said.contains(error), qPrintable(said));
  if (!error.isEmpty()) return;
  QFETCH(int, address);
  QFETCH(int, bit);
  QFETCH(int, percent);
  QFETCH(int, aboveKhz);
  QCOMPARE(int(parsed.address), address);
  QCOMPARE(parsed.bit, bit);
  QCOMPARE(parsed.percent, percent);
  QCOMPARE(parsed.aboveKhz.has_value() ? int(*parsed.aboveKhz) : -1, aboveKhz);
}

void SimCoreTest::foreignFrameIsAnsweredWithoutEffect() {
  sim::Board board(sim::ChipModel(0, std::vector<uint8_t>(128, 0x00)), {});
  // The latch is opened first so that a foreign WRAL, WRITE or ERAL reaching the chip would really
  // alter it. With the latch closed the memory check would prove nothing.
  board.handle(frameFor(Instruction::Ewen, 0));
  // Valid instructions for types 4, 1, 2 and 3 sent to a board fitted with type 0, then three
  // bytes that are no instruction at all. Both sorts get the same reply.
  const FrameBytes foreign[] = {
      frameFor(Instruction::Wral, 4, 0, 0x12), frameFor(Instruction::Write, 1, 0x05, 0x12),
      frameFor(Instruction::Eral, 2), frameFor(Instruction::Ewds, 3), bytesFromHex("000000")};
  for (const FrameBytes& f : foreign) {
    const sim::Exchange x = board.handle(f);
    QVERIFY(!x.forFittedChip);
    QCOMPARE(x.reply, std::optional<uint8_t>(sim::kNotAnInstructionReply));
    QVERIFY(!x.memoryChanged);
  }
  // The host must be able to tell this reply from a successful write.
  QVERIFY(!testing::isAcknowledgement(sim::kNotAnInstructionReply));
  QCOMPARE(board.chip().memory(), std::vector<uint8_t>(128, 0x00));
  // The latch stayed on: the foreign EWDS did not reach the chip.
  QVERIFY(board.chip().writeEnabled());
}

void SimCoreTest::faultsShapeTheReply_data() {
  QTest::addColumn<QStringList>("faults");
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<int>("reply");  // -1: none
  QTest::addColumn<QByteArray>("trailing");
  QTest::addColumn<bool>("memoryChanged");
  // The chip holds 0x3C everywhere; frame 1 is EWEN, frame 2 the one under test.
  QTest::newRow("wrong READ") << QStringList{"2:wrong"} << QByteArray("000305") << 0xC3 << QByteArray() << false;
  // The fault touches only the answer. The instruction is still carried out, so the reply is wrong
  // and the memory changes all the same.
  QTest::newRow("wrong WRITE still writes") << QStringList{"2:wrong"} << QByteArray("028577") << 0xEE << QByteArray() << true;
  QTest::newRow("wrong foreign frame") << QStringList{"2:wrong"} << QByteArray("000000") << 0x11 << QByteArray() << false;
  QTest::newRow("wrong given byte") << QStringList{"2:wrong:07"} << QByteArray("000305") << 0x07 << QByteArray() << false;
  QTest::newRow("silent still writes") << QStringList{"2:silent"} << QByteArray("0003C0") << -1 << QByteArray() << true;
  // Silence wins although the wrong byte was added first.
  QTest::newRow("silent beats wrong") << QStringList{"2:wrong:07", "2:silent"} << QByteArray("000305") << -1 << QByteArray() << false;
  QTest::newRow("extra") << QStringList{"2:extra:3"} << QByteArray("000305") << 0x3C << QByteArray("555555") << false;
  // The hang-up suppresses both the reply and the extra bytes, but comes after the write has taken
  // effect.
  QTest::newRow("hangup-before") << QStringList{"2:extra", "2:hangup-before"} << QByteArray("028577") << -1 << QByteArray() << true;
  QTest::newRow("other frame untouched") << QStringList{"1:wrong", "3:silent"} << QByteArray("000305") << 0x3C << QByteArray() << false;
}

void SimCoreTest::faultsShapeTheReply() {
  QFETCH(QStringList, faults);
  QFETCH(QByteArray, frame);
  QFETCH(int, reply);
  QFETCH(QByteArray, trailing);
  QFETCH(bool, memoryChanged);
  sim::FaultPlan plan;
  // add() returns the error text, empty when the option was accepted.
  for (const QString& f : faults) QCOMPARE(QString::fromStdString(plan.add(f.toStdString())), QString());
  sim::Board board(sim::ChipModel(0, std::vector<uint8_t>(128, 0x3C)), plan);
  // This EWEN is frame 1, since frames are counted from 1. In the row with 1:wrong its reply is
  // the spoilt one, which is why the latch is checked on the chip and not by the answer.
  board.handle(frameFor(Instruction::Ewen, 0));
  QVERIFY(board.chip().writeEnabled());

  const sim::Exchange x = board.handle(bytesFromHex(frame.constData()));
  QCOMPARE(x.number, uint64_t{2});
  // Compared before the value is looked at, as the optional may only be read when a reply exists.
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
  // Frame numbers start at 1, so 0 could never match a frame and is refused.
  QTest::newRow("frame 0") << "0:silent" << false;
  QTest::newRow("no kind") << "5" << false;
  QTest::newRow("unknown kind") << "5:garble" << false;
  // The argument is hex: 100 is 256, one more than a byte holds.
  QTest::newRow("byte too big") << "5:wrong:100" << false;
  QTest::newRow("byte not hex") << "5:wrong:xy" << false;
  QTest::newRow("extra zero") << "5:extra:0" << false;
  QTest::newRow("argument where none") << "5:silent:1" << false;
  QTest::newRow("negative frame") << "-1:silent" << false;
}

void SimCoreTest::parsesFaultOptions() {
  QFETCH(QString, text);
  QFETCH(bool, accepted);
  sim::FaultPlan plan;
  const std::string error = plan.add(text.toStdString());
  QCOMPARE(error.empty(), accepted);
  // A refused option must leave no entry behind, or a fault the user was told is invalid would
  // still act.
  QCOMPARE(plan.empty(), !accepted);
}

void SimCoreTest::logLineFormat_data() {
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<QString>("line");
  QTest::newRow("READ") << QByteArray("000305")
      << R"({"n":1,"frame":"000305","op":"READ","type":9346,"addr":5,"data":null,"reply":"AB"})";
  // The data is logged in decimal (0x12 is 18), and an instruction without an address gets null.
  // The latch is closed on this new board, yet WRAL is acknowledged with 05.
  QTest::newRow("WRAL") << QByteArray("022012")
      << R"({"n":1,"frame":"022012","op":"WRAL","type":9346,"addr":null,"data":18,"reply":"05"})";
  // A frame for another chip is logged with the type and operands it was decoded to, not those of
  // the fitted chip: address 0x7FF is 2047, data 0x7F is 127. Only the reply EE shows that it was
  // not carried out.
  QTest::newRow("foreign WRITE") << QByteArray("2FFF7F")
      << R"({"n":1,"frame":"2FFF7F","op":"WRITE","type":9386,"addr":2047,"data":127,"reply":"EE"})";
  QTest::newRow("INVALID") << QByteArray("000000")
      << R"({"n":1,"frame":"000000","op":"INVALID","type":null,"addr":null,"data":null,"reply":"EE"})";
}

void SimCoreTest::logLineFormat() {
  QFETCH(QByteArray, frame);
  QFETCH(QString, line);
  // A new board for each row, so the frame number in the line is always 1.
  sim::Board board(sim::ChipModel(0, std::vector<uint8_t>(128, 0xAB)), {});
  QCOMPARE(QString::fromStdString(sim::logLine(board.handle(bytesFromHex(frame.constData())))), line);

  sim::FaultPlan silent;
  silent.add("1:silent");
  sim::Board quiet(sim::ChipModel(0, std::vector<uint8_t>(128, 0xAB)), silent);
  // A suppressed reply is logged as null, so the log still records that the frame arrived.
  QVERIFY(sim::logLine(quiet.handle(bytesFromHex(frame.constData()))).ends_with(R"("reply":null})"));
}

// Runs the tests without creating an application object, so nothing in this class may depend on an
// event loop. The moc file is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_APPLESS_MAIN(SimCoreTest)
#include "test_sim_core.moc"
