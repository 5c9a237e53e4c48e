// Taking frames apart, as both boards do, against building them, as the program does;
// and the frame record both boards log.
#include <QJsonDocument>
#include <QtTest>

#include "protocol/eeprom_types.h"
#include "protocol/frame_record.h"
#include "protocol/frames.h"
#include "support/frame_for.h"
#include "support/protocol_helpers.h"

using namespace korvane;
using korvane::testing::frameFor;
using protocol::DecodedFrame;
using protocol::Frame;
using protocol::FrameRefusal;
using protocol::Instruction;

// Encoder and decoder are used as checks on each other: frameFor builds a frame from its fields
// and decodeFrame must give the same fields back, then every 24-bit value is decoded and whatever
// is accepted must be rebuilt into itself. Frames are treated as 24-bit numbers with the first
// byte on top, so that masks and counting loops work on them. Fixed tables cover what a round trip
// cannot show: the reason for a refusal and the exact text of a log record.
Q_DECLARE_METATYPE(protocol::Instruction)
Q_DECLARE_METATYPE(protocol::FrameRefusal)

namespace {

// The first byte is the most significant: 00 03 05 becomes 0x000305.
uint32_t toNumber(const Frame& f) { return uint32_t{f[0]} << 16 | uint32_t{f[1]} << 8 | f[2]; }
// The inverse of toNumber for values below 2^24; the casts drop any higher bits.
Frame fromNumber(uint32_t f) { return {uint8_t(f >> 16), uint8_t(f >> 8), uint8_t(f)}; }

// Needs at least six hex digits, as three bytes are read without checking the length.
Frame fromHex(const QByteArray& hex) {
  const QByteArray b = QByteArray::fromHex(hex);
  return {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2])};
}

// The other four instructions use the top two bits of the address field as a selector and carry no
// address.
bool hasAddress(Instruction i) {
  return i == Instruction::Read || i == Instruction::Write || i == Instruction::Erase;
}
bool hasData(Instruction i) { return i == Instruction::Write || i == Instruction::Wral; }

// The address bits the chip ignores: all but the top two of the address field of
// EWEN, EWDS, ERAL and WRAL (below the data byte for WRAL).
uint32_t dontCareBits(Instruction i, int n) {
  if (hasAddress(i)) return 0;
  // With n = 7 two bits are the selector and five are ignored, giving 0x1F. For WRAL the data byte
  // lies below them, so the mask becomes 0x1F00.
  const uint32_t low = (1u << (n - 2)) - 1u;
  return hasData(i) ? low << 8 : low;
}

// Text for failure messages only. Address and data appear in hex, and just when the decoder
// reports them, so a missing field can be told from a zero one.
QByteArray describe(const DecodedFrame& d) {
  if (!d.valid()) return "refused: " + QByteArray(testing::refusalName(d.refusal).data());
  QByteArray text = QByteArray(protocol::instructionName(d.instruction).data()) + " type " +
                    QByteArray::number(d.type) + " n " + QByteArray::number(d.addressBitCount);
  if (d.address) text += " address " + QByteArray::number(*d.address, 16);
  if (d.data) text += " data " + QByteArray::number(*d.data, 16);
  return text;
}

}  // namespace

class FrameDecodingTest : public QObject {
  Q_OBJECT

 private slots:
  void everyBuiltFrameDecodesBack_data();
  void everyBuiltFrameDecodesBack();
  void dontCareBitsAreIgnored_data();
  void dontCareBitsAreIgnored();
  void everyDecodableFrameIsOneTheProgramBuilds();
  void refusals_data();
  void refusals();
  void frameRecord_data();
  void frameRecord();
};

void FrameDecodingTest::everyBuiltFrameDecodesBack_data() {
  QTest::addColumn<Instruction>("instruction");
  QTest::addColumn<int>("type");
  for (int t = 0; t < protocol::kEepromTypeCount; ++t)
    for (Instruction i : protocol::kAllInstructions)
      QTest::addRow("%s %s", protocol::instructionName(i).data(), std::string(protocol::chipName(t)).c_str())
          << i << t;
}

// Every address and every data byte the instruction carries.
void FrameDecodingTest::everyBuiltFrameDecodesBack() {
  QFETCH(Instruction, instruction);
  QFETCH(int, type);
  const int n = protocol::kEepromTypes[type].addressBitCount;
  // An instruction without an address or data still gets one pass, with zero. For n = 7 a READ row
  // checks 128 frames and a WRITE row 128 * 256 = 32768.
  const uint32_t addresses = hasAddress(instruction) ? 1u << n : 1u;
  const uint32_t datas = hasData(instruction) ? 256u : 1u;
  for (uint32_t a = 0; a < addresses; ++a)
    for (uint32_t v = 0; v < datas; ++v) {
      const Frame f = frameFor(instruction, type, a, uint8_t(v));
      const DecodedFrame d = protocol::decodeFrame(f);
      // The fields are compared as optionals: where the instruction carries no address or data the
      // decoder must report none, and a zero in its place counts as a failure.
      const bool same = d.valid() && d.instruction == instruction && d.type == type && d.addressBitCount == n &&
                        d.address == (hasAddress(instruction) ? std::optional<uint32_t>(a) : std::nullopt) &&
                        d.data == (hasData(instruction) ? std::optional<uint8_t>(uint8_t(v)) : std::nullopt);
      // A plain test with QFAIL builds the message only on a mismatch, which matters in a loop
      // this long.
      if (!same)
        QFAIL(qPrintable(QStringLiteral("address %1 data %2: frame %3 decoded as %4")
                             .arg(a, 0, 16)
                             .arg(v, 0, 16)
                             .arg(toNumber(f), 6, 16, QLatin1Char('0'))
                             .arg(QString::fromLatin1(describe(d)))));
    }
}

void FrameDecodingTest::dontCareBitsAreIgnored_data() {
  QTest::addColumn<Instruction>("instruction");
  QTest::addColumn<int>("type");
  // Only the instructions with a selector are listed; the other three use their whole address
  // field, so their mask would be zero.
  for (int t = 0; t < protocol::kEepromTypeCount; ++t)
    for (Instruction i : {Instruction::Ewen, Instruction::Ewds, Instruction::Eral, Instruction::Wral})
      QTest::addRow("%s %s", protocol::instructionName(i).data(), std::string(protocol::chipName(t)).c_str())
          << i << t;
}

// Whatever the bits after the selector hold, the frame is the instruction the
// selector names, for the type its length names, and WRAL keeps its data byte.
void FrameDecodingTest::dontCareBitsAreIgnored() {
  QFETCH(Instruction, instruction);
  QFETCH(int, type);
  const int n = protocol::kEepromTypes[type].addressBitCount;
  const uint32_t mask = dontCareBits(instruction, n);
  // With an empty mask the loop below would try just the clean frame and prove nothing.
  QVERIFY(mask != 0);
  // The value shows in the frame only for WRAL. For the other three the decoder must report no
  // data whichever byte was passed in.
  for (uint8_t data : {0x00, 0x5A, 0xFF}) {
    const uint32_t clean = toNumber(frameFor(instruction, type, 0, data));
    QCOMPARE(clean & mask, 0u);  // the program never sets them
    // Every assignment of the don't-care bits: the subsets of the mask.
    uint32_t bits = 0;
    // Zero is both the first subset and the sign that all have been tried, so the test has to come
    // after the body.
    do {
      const DecodedFrame d = protocol::decodeFrame(fromNumber(clean | bits));
      const bool same = d.valid() && d.instruction == instruction && d.type == type && d.addressBitCount == n &&
                        !d.address &&
                        d.data == (hasData(instruction) ? std::optional<uint8_t>(data) : std::nullopt);
      if (!same)
        QFAIL(qPrintable(QStringLiteral("frame %1 decoded as %2")
                             .arg(clean | bits, 6, 16, QLatin1Char('0'))
                             .arg(QString::fromLatin1(describe(d)))));
      // Steps to the next subset of the mask; unsigned wrap-around carries across the bits outside
      // it. With mask 0x1F00 the sequence runs 0, 0x0100, 0x0200 up to 0x1F00 and back to 0, 32
      // passes in all.
      bits = (bits - mask) & mask;
    } while (bits != 0);
  }
}

// All 2^24 frames: whatever decodes is rebuilt into the same bytes by the program's
// encoder (up to the don't-care bits), and the number of decodable frames is exactly
// the number of distinct instructions with every assignment of their don't-care bits.
void FrameDecodingTest::everyDecodableFrameIsOneTheProgramBuilds() {
  uint64_t valid = 0;
  for (uint32_t f = 0; f < (1u << 24); ++f) {
    const DecodedFrame d = protocol::decodeFrame(fromNumber(f));
    if (!d.valid()) continue;
    ++valid;
    // The encoder leaves the ignored bits at zero, so they are cleared here before comparing.
    // 0004FF is EWEN with n = 8, its ignored bits are 0x3F, and the rebuilt frame must be 0004C0.
    const uint32_t mask = ~dontCareBits(d.instruction, d.addressBitCount) & 0xFFFFFFu;
    // Fields the instruction does not carry are passed as zero.
    const uint32_t rebuilt = toNumber(frameFor(d.instruction, d.type, d.address.value_or(0), d.data.value_or(0)));
    if (rebuilt != (f & mask))
      QFAIL(qPrintable(QStringLiteral("frame %1 decoded as %2, rebuilt as %3")
                           .arg(f, 6, 16, QLatin1Char('0'))
                           .arg(QString::fromLatin1(describe(d)))
                           .arg(rebuilt, 6, 16, QLatin1Char('0'))));
  }
  // The loop above checks only frames that were accepted. This count, worked out from the type
  // table alone, catches a decoder that refuses frames it ought to take.
  uint64_t expected = 0;
  for (const auto& t : protocol::kEepromTypes) {
    const uint64_t cells = 1ull << t.addressBitCount;
    expected += cells * 2 + cells * 256;              // READ, ERASE, WRITE
    // The selector fixes two address bits, leaving a quarter of the combinations. For n = 7 that
    // is 32 * 3 + 32 * 256 = 8288, on top of 128 * 258 = 33024 from the line above.
    expected += (cells / 4) * 3 + (cells / 4) * 256;  // EWEN, EWDS, ERAL, WRAL
  }
  QCOMPARE(valid, expected);
}

void FrameDecodingTest::refusals_data() {
  QTest::addColumn<QByteArray>("hex");
  QTest::addColumn<FrameRefusal>("refusal");
  // The start bit stands at bit n + 2 without data and at n + 10 with it. 00018A starts at bit 8,
  // too low for any type; 006000 starts at bit 14, which would mean 12 address bits, and 014012 at
  // bit 16, a WRITE with only 6.
  const struct {
    const char* name;
    const char* hex;
    FrameRefusal refusal;
  } rows[] = {
      {"all zero", "000000", FrameRefusal::AllZero},
      {"start bit only", "000001", FrameRefusal::StartBitTooLow},
      {"one bit short of EWDS 9346", "000100", FrameRefusal::StartBitTooLow},
      {"READ with 6 address bits", "00018A", FrameRefusal::StartBitTooLow},
      {"READ with 12 address bits", "006000", FrameRefusal::AddressWidth},
      {"ERASE with 14 address bits", "01FFFF", FrameRefusal::AddressWidth},
      {"WRITE with 6 address bits", "014012", FrameRefusal::AddressWidth},
      {"WRAL with 6 address bits", "011012", FrameRefusal::AddressWidth},
      {"WRAL with 12 address bits", "440012", FrameRefusal::AddressWidth},
      {"EWDS with 13 address bits", "008000", FrameRefusal::AddressWidth},
      {"start bit in the top bit", "800000", FrameRefusal::AddressWidth},
      {"all ones", "FFFFFF", FrameRefusal::AddressWidth},
  };
  for (const auto& r : rows) QTest::newRow(r.name) << QByteArray(r.hex) << r.refusal;
}

void FrameDecodingTest::refusals() {
  QFETCH(QByteArray, hex);
  QFETCH(FrameRefusal, refusal);
  const DecodedFrame d = protocol::decodeFrame(fromHex(hex));
  QVERIFY2(!d.valid(), describe(d));
  QCOMPARE(d.refusal, refusal);
  // Nothing of an instruction is left in a refused frame, so its record shows nulls.
  QCOMPARE(d.type, -1);
  QVERIFY(!d.address && !d.data);
}

void FrameDecodingTest::frameRecord_data() {
  QTest::addColumn<qulonglong>("n");
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<int>("reply");  // -1: none
  // Extra JSON members to be added after the reply, given without braces or a leading comma; empty
  // for none.
  QTest::addColumn<QString>("more");
  QTest::addColumn<QString>("line");
  // In the record the address and data are decimal numbers, while the frame and reply are strings
  // of hex digits.
  QTest::newRow("READ") << 1ull << QByteArray("000305") << 0xAB << QString()
      << R"({"n":1,"frame":"000305","op":"READ","type":9346,"addr":5,"data":null,"reply":"AB"})";
  // 2FFF7F splits into start bit 1, opcode 01, eleven address bits of ones (2047) and the data
  // byte 7F (127).
  QTest::newRow("WRITE 9386") << 7ull << QByteArray("2FFF7F") << 0xEE << QString()
      << R"({"n":7,"frame":"2FFF7F","op":"WRITE","type":9386,"addr":2047,"data":127,"reply":"EE"})";
  QTest::newRow("WRAL") << 12ull << QByteArray("022012") << 0x05 << QString()
      << R"({"n":12,"frame":"022012","op":"WRAL","type":9346,"addr":null,"data":18,"reply":"05"})";
  QTest::newRow("EWEN 9356 with its don't-care bits set") << 2ull << QByteArray("0004FF") << 0x01 << QString()
      << R"({"n":2,"frame":"0004FF","op":"EWEN","type":9356,"addr":null,"data":null,"reply":"01"})";
  // The counter is 2^32, which would come out as 0 if it were cut to 32 bits anywhere on the way.
  QTest::newRow("ERASE 9376, no reply") << 4294967296ull << QByteArray("001C0A") << -1 << QString()
      << R"({"n":4294967296,"frame":"001C0A","op":"ERASE","type":9376,"addr":10,"data":null,"reply":null})";
  // A refused frame is still logged, with nulls for what could not be decoded, and may have a
  // reply.
  QTest::newRow("INVALID") << 3ull << QByteArray("000000") << 0xEE << QString()
      << R"({"n":3,"frame":"000000","op":"INVALID","type":null,"addr":null,"data":null,"reply":"EE"})";
  QTest::newRow("the emulated board's members") << 5ull << QByteArray("0009BF") << 0x01
      << QString(R"("violations":0,"led":false)")
      << R"({"n":5,"frame":"0009BF","op":"EWEN","type":9366,"addr":null,"data":null,"reply":"01","violations":0,"led":false})";
}

void FrameDecodingTest::frameRecord() {
  QFETCH(qulonglong, n);
  QFETCH(QByteArray, frame);
  QFETCH(int, reply);
  QFETCH(QString, more);
  QFETCH(QString, line);
  // A missing reply must stay distinct from a reply of 00, hence the -1 in the rows and the
  // optional here.
  const std::optional<uint8_t> replied = reply < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(reply));
  const std::string record = protocol::frameRecord(n, fromHex(frame), replied, more.toStdString());
  // An exact comparison, so the order of the members and the lack of spaces are fixed too.
  QCOMPARE(QString::fromStdString(record), line);
  QJsonParseError error{};
  // Confirms that the line is well-formed JSON, which a comparison with a mistyped expected text
  // would not reveal.
  QVERIFY(QJsonDocument::fromJson(QByteArray::fromStdString(record), &error).isObject());
}

QTEST_APPLESS_MAIN(FrameDecodingTest)
#include "test_frame_decoding.moc"
