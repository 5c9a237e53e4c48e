// The extension's records (protocol/board_extension.h): built and taken apart again,
// against the bytes docs/board.md gives, and against corrupted, truncated and foreign
// input, which must be refused or reported, never trusted.
#include <QtTest>

#include <numeric>

#include "board_link.h"
#include "protocol/board_extension.h"
#include "protocol/eeprom_types.h"

using namespace korvane;
using namespace korvane::protocol::ext;

// Checks the board extension's record builders and parsers against each other and against literal
// hex bytes, so a mistake made alike on both sides still shows. Tables hold the rows, written as
// hex text or as plain values; the matching test turns them into bytes, builds or parses a record,
// and compares. Parsers answer nullopt for what they refuse, except the read stream's, which hands
// out items and marks bad ones. The tests share no state, so they can run in any order. The
// metatype declared here is what lets a range travel in a table column.
Q_DECLARE_METATYPE(korvane::protocol::ext::Range)

namespace {

// Takes the text of a table row to raw bytes. Building the vector from iterators converts char by
// char to uint8_t, so "EE" ends up as 0xEE and not as a negative number. Empty text gives an empty
// vector, which one refusal row relies on.
std::vector<uint8_t> hex(const char* text) {
  const QByteArray b = QByteArray::fromHex(text);
  return {b.begin(), b.end()};
}

// The inverse of hex(), in upper case because the expected texts are written that way. Comparing
// text rather than vectors makes a failed QCOMPARE print the bytes of both sides.
QByteArray asHex(std::span<const uint8_t> bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex().toUpper();
}

// Neighbouring bytes differ, so a byte dropped, doubled or moved shows up in a comparison. The
// values wrap at 256: n = 64 from 0 gives 00 to 3F, and n = 6 from 0xA0 gives A0 to A5.
std::vector<uint8_t> counting(size_t n, uint8_t from = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Cuts the six parameter bytes out of a nine-byte request, past its three header bytes. The
// request must hold at least nine bytes, since the copy does not check. From 00 01 52 84 03 FF 00
// 01 00 it returns 84 03 FF 00 01 00.
Params paramsOf(const std::vector<uint8_t>& request) {
  Params p{};
  std::copy(request.begin() + 3, request.begin() + 9, p.begin());
  return p;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test, apart from
// those ending in _data. Such a slot fills the table for the test of the same name, which then
// runs once per row. A misspelt suffix would break that pairing.
class BoardExtensionTest : public QObject {
  Q_OBJECT

 private slots:
  void crcCheckValue();
  void geometry_data();
  void geometry();
  void requestsRoundTrip_data();
  void requestsRoundTrip();
  void requestsOutOfRangeAreRefused_data();
  void requestsOutOfRangeAreRefused();
  void clockRequests_data();
  void clockRequests();
  void clockAnswers_data();
  void clockAnswers();
  void infoRecordRoundTrip();
  void infoRecordRefusals_data();
  void infoRecordRefusals();
  void readStreamInAnyPieces();
  void readStreamReportsCorruptBlock_data();
  void readStreamReportsCorruptBlock();
  void readStreamTruncatedAndGarbage();
  void writeBlocksSplitAndCheck_data();
  void writeBlocksSplitAndCheck();
  void writeAnswers();
  void detection_data();
  void detection();
  void detectionRefusals_data();
  void detectionRefusals();
};

void BoardExtensionTest::crcCheckValue() {
  const std::string check = "123456789";
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size());
  // 0x29B1 is the well-known check value of the CRC-16 with polynomial 0x1021, start value 0xFFFF
  // and no reflection, taken over the nine digits.
  QCOMPARE(crc16(bytes), uint16_t{0x29B1});
  // With no bytes to work on, the start value comes back unchanged.
  QCOMPARE(crc16({}), uint16_t{0xFFFF});
  // Going on from a previous value is the same as one run over everything.
  QCOMPARE(crc16(bytes.subspan(4), crc16(bytes.first(4))), uint16_t{0x29B1});
}

void BoardExtensionTest::geometry_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("org16");
  QTest::addColumn<int>("bits");
  QTest::addColumn<uint>("units");
  // Indexed by type number, so a new type needs its own entry here. Types 1 and 2 share 9 bits and
  // types 3 and 4 share 11, which is why an address bit count alone can leave two types possible.
  const int x8Bits[] = {7, 9, 9, 11, 11};
  for (int t = 0; t < protocol::kEepromTypeCount; ++t) {
    const char* name = protocol::chipName(t).data();
    QTest::addRow("%.4s x8", name) << t << false << x8Bits[t] << uint(protocol::chipSize(t));
    // Words of sixteen bits halve the unit count and take one address bit less: the 9346 has 128
    // bytes at 7 bits, or 64 words at 6. The minus binds tighter than the stream operator, so the
    // column receives the reduced bit count.
    QTest::addRow("%.4s x16", name) << t << true << x8Bits[t] - 1 << uint(protocol::chipSize(t) / 2);
  }
}

void BoardExtensionTest::geometry() {
  QFETCH(int, type);
  QFETCH(bool, org16);
  QFETCH(int, bits);
  QFETCH(uint, units);
  QCOMPARE(partAddressBits(type, org16), bits);
  QCOMPARE(unitCount(type, org16), units);
  // Detection maps the count back to this type, alone or as one of a pair.
  const std::vector<Candidate> c = candidatesFor(bits);
  // Membership is enough here, because candidatesFor can return two types for one count. The order
  // within a pair is pinned by the detection tables.
  QVERIFY(std::find(c.begin(), c.end(), Candidate{type, org16}) != c.end());
}

void BoardExtensionTest::requestsRoundTrip_data() {
  QTest::addColumn<Range>("range");
  QTest::addColumn<QByteArray>("readBytes");  // empty: only the round trip is checked
  // After the header 00 01 52 come the type, with 0x80 added for x16, then address and count with
  // the high byte first, then the read flag. Here that is type 00, address 0000, count 0080 for
  // 128 bytes, and flag 01 for a sequential read.
  QTest::newRow("9346 whole, sequential") << Range{0, false, 0, 128, true} << QByteArray("000152" "000000008001");
  // 84 is type 4 with the x16 bit, and 03FF is word 1023, the last of 1024. With a count of 1 the
  // range ends exactly at the part's end, so it must still fit.
  QTest::newRow("9386 x16 last word") << Range{4, true, 1023, 1, false} << QByteArray("000152" "8403FF000100");
  for (int t = 0; t < protocol::kEepromTypeCount; ++t)
    for (bool org16 : {false, true}) {
      const uint32_t units = unitCount(t, org16);
      const char* name = protocol::chipName(t).data();
      const int org = org16 ? 16 : 8;
      QTest::addRow("%.4s x%d first address", name, org) << Range{t, org16, 0, 1, false} << QByteArray();
      // The edge that out-of-range rows step over: start at units - 1 with a count of 1 is the
      // last range that fits. Moving either number up by one must be refused.
      QTest::addRow("%.4s x%d last address", name, org) << Range{t, org16, units - 1, 1, true} << QByteArray();
      QTest::addRow("%.4s x%d whole", name, org) << Range{t, org16, 0, units, org16} << QByteArray();
    }
}

void BoardExtensionTest::requestsRoundTrip() {
  QFETCH(Range, range);
  QFETCH(QByteArray, readBytes);
  QVERIFY(rangeFits(range));
  const std::optional<std::vector<uint8_t>> read = readRequest(range);
  QVERIFY(read);
  QCOMPARE(read->size(), size_t{9});
  if (!readBytes.isEmpty()) QCOMPARE(asHex(*read), readBytes.toUpper());
  // Parsing the built bytes must give back the whole range, the sequential flag included. This
  // covers the rows that have no expected bytes of their own.
  QCOMPARE(parseRangeParams(Request::Read, paramsOf(*read)), std::optional<Range>(range));

  const std::optional<std::vector<uint8_t>> write = writeRequest(range);
  QVERIFY(write);
  QCOMPARE(asHex(std::span(*write).first(3)), QByteArray("000157"));
  QCOMPARE((*write)[8], uint8_t{0});  // a write carries no read flag
  // The write request drops the sequential flag, so the parsed range can equal the original only
  // once that flag is cleared. Without this copy, rows with a sequential range would fail.
  Range written = range;
  written.sequential = false;
  QCOMPARE(parseRangeParams(Request::Write, paramsOf(*write)), std::optional<Range>(written));
  QCOMPARE(requestOf((*read)[2]), Request::Read);
  QCOMPARE(requestOf((*write)[2]), Request::Write);
  // The three bytes that open a request must be recognised as a header by themselves, before any
  // parameters are looked at.
  QVERIFY(isHeader({(*read)[0], (*read)[1], (*read)[2]}));
  // Only the five commands make a header; any other 00 01 C is no instruction.
  QVERIFY(isHeader(probeFrame()));
  QVERIFY(isHeader(headerFrame(0x43)));
  QCOMPARE(requestOf(0x43), Request::Clock);
  QVERIFY(!isHeader(headerFrame(0x80)));
  QVERIFY(!isHeader(headerFrame(0x58)));
}

void BoardExtensionTest::requestsOutOfRangeAreRefused_data() {
  QTest::addColumn<QByteArray>("params");
  QTest::addColumn<int>("request");
  const int read = int(Request::Read), write = int(Request::Write);
  // Type 0, address 0 and a count of 0: a range of no units is refused even though its start is
  // valid.
  QTest::newRow("no address") << QByteArray("000000000000") << read;
  // Address 0x7F is the last byte of the 9346 and valid as a start, but a count of 2 makes the end
  // 127 + 2 = 129, past its 128 bytes.
  QTest::newRow("one past the 9346") << QByteArray("00007F000200") << read;
  QTest::newRow("first beyond the 9346") << QByteArray("000080000100") << read;
  // The count 0x0401 is 1025, while the 9386 has 1024 words. Starting at 0, only the length is at
  // fault.
  QTest::newRow("9386 x16 one word too many") << QByteArray("840000040100") << read;
  // The first address already beyond the part, in words for a sixteen-bit part (where
  // it would still be a byte's address), and a range whose end wraps round 16 bits.
  QTest::newRow("first beyond the 9346 x16") << QByteArray("80007F000100") << read;
  QTest::newRow("first beyond the 9386 x16") << QByteArray("840400000100") << write;
  // 0xFFFF + 2 is 65537, which cut to 16 bits becomes 1 and would look like an end inside the
  // part. The bounds check therefore has to work in more than 16 bits or test the start as well.
  QTest::newRow("first beyond, the end wrapping round") << QByteArray("00FFFF000200") << read;
  QTest::newRow("first beyond the 9386 x16, the end wrapping round") << QByteArray("84FFFF000200") << write;
  QTest::newRow("type 5") << QByteArray("050000000100") << read;
  QTest::newRow("unknown read flag") << QByteArray("000000000102") << read;
  QTest::newRow("write with the read flag") << QByteArray("000000000101") << write;
  // The same six bytes are a valid one-byte read of type 0, so the refusal here comes from the
  // request kind and not from the parameters.
  QTest::newRow("detection's parameters are no range") << QByteArray("000000000100") << int(Request::Detect);
}

void BoardExtensionTest::requestsOutOfRangeAreRefused() {
  QFETCH(QByteArray, params);
  QFETCH(int, request);
  const std::vector<uint8_t> bytes = hex(params.constData());
  Params p{};
  std::copy(bytes.begin(), bytes.end(), p.begin());
  QCOMPARE(parseRangeParams(Request(request), p), std::nullopt);
  // The builders refuse the same ranges.
  const std::optional<Range> asRange = parseRangeParams(Request::Read, Params{p[0], p[1], p[2], p[3], p[4], 0});
  if (!asRange) {
    // The parser returned nothing, so the range is put together by hand from the raw bytes. Its
    // address and count are 32 bits wide, so 84 FF FF 00 02 reaches the builders as type 4, x16,
    // address 65535, count 2, with nothing cut off.
    const Range r{p[0] & 0x7F, (p[0] & 0x80) != 0, uint32_t(p[1] << 8 | p[2]), uint32_t(p[3] << 8 | p[4]), false};
    QVERIFY(!readRequest(r));
    QVERIFY(!writeRequest(r));
  }
}

void BoardExtensionTest::infoRecordRoundTrip() {
  const BoardInfo info{1, 115200, 0x1F, 64};
  const std::vector<uint8_t> record = infoRecord(info);
  QCOMPARE(record.size(), size_t{BOARD_EXT_INFO_BYTES});
  // Byte by byte: marker A5, signature 4B 56, version 01, baud rate 0001C200 for 115200 with the
  // high byte first, capabilities 1F, and block size 40 for 64.
  QCOMPARE(asHex(std::span(record).first(10)), QByteArray("A54B56010001C2001F40"));
  // The CRC covers bytes 1 to 9 and leaves out the marker at byte 0. It is stored with the high
  // byte first, in bytes 10 and 11.
  QCOMPARE(uint16_t(record[10] << 8 | record[11]), crc16(std::span(record).subspan(1, 9)));
  QCOMPARE(parseInfoRecord(record), std::optional<BoardInfo>(info));
  // Two capability bits are asked for in one call, and the record has both. The next line asks for
  // writing on a record that offers only reading.
  QVERIFY(parseInfoRecord(record)->can(BOARD_EXT_CAN_READ | BOARD_EXT_CAN_SEQUENTIAL));
  QVERIFY(!parseInfoRecord(infoRecord({1, 9600, BOARD_EXT_CAN_READ, 64}))->can(BOARD_EXT_CAN_WRITE));

  // Any one byte changed is caught: the marker, the signature and the CRC itself.
  for (size_t i = 0; i < record.size(); ++i) {
    std::vector<uint8_t> bad = record;
    bad[i] ^= 0x10;
    QVERIFY2(!parseInfoRecord(bad), qPrintable(QString("byte %1 changed").arg(i)));
  }
}

// The clock's request: what goes on the line for a clock, and what the board makes of
// the parameters (none: AF EE). A clock the host cannot send is one the board refuses.
void BoardExtensionTest::clockRequests_data() {
  QTest::addColumn<int>("khz");
  QTest::addColumn<QByteArray>("params");
  QTest::addColumn<bool>("taken");
  QTest::newRow("full speed") << 0 << QByteArray("000000000000") << true;
  // 250 is 0x00FA, carried in the first two parameter bytes with the high byte first; the other
  // four must be zero.
  QTest::newRow("250 kHz") << 250 << QByteArray("00FA00000000") << true;
  QTest::newRow("50 kHz") << 50 << QByteArray("003200000000") << true;
  QTest::newRow("10 kHz") << 10 << QByteArray("000A00000000") << true;
  QTest::newRow("1000 kHz is no value on the line") << 1000 << QByteArray("03E800000000") << false;
  QTest::newRow("100 kHz") << 100 << QByteArray("006400000000") << false;
  // 50 kHz with its two bytes swapped reads as 0x3200, or 12800, and is refused. This fixes the
  // byte order.
  QTest::newRow("a clock in the low byte's place") << 0x3200 << QByteArray("320000000000") << false;
  // A khz of -1 marks a row for the parser alone: clockRequest takes just a number, so it has no
  // way to produce a byte set behind the clock.
  QTest::newRow("50 kHz, a byte set behind it") << -1 << QByteArray("003200000100") << false;
  QTest::newRow("50 kHz, the last byte set") << -1 << QByteArray("003200000001") << false;
}

void BoardExtensionTest::clockRequests() {
  QFETCH(int, khz);
  QFETCH(QByteArray, params);
  QFETCH(bool, taken);
  const std::vector<uint8_t> bytes = hex(params.constData());
  Params p{};
  std::copy(bytes.begin(), bytes.end(), p.begin());
  QCOMPARE(parseClockParams(p), taken ? std::optional<uint32_t>(uint32_t(khz)) : std::nullopt);
  // The parser has been checked by now. Going on would cast -1 to a huge unsigned clock and test
  // something the row does not describe.
  if (khz < 0) return;
  const std::optional<std::vector<uint8_t>> request = clockRequest(uint32_t(khz));
  QCOMPARE(request.has_value(), taken);
  if (taken) QCOMPARE(asHex(*request), "000143" + params);
}

void BoardExtensionTest::clockAnswers_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("khz");  // -1: not an answer
  QTest::newRow("50 kHz") << QByteArray("AA0032") << 50;
  QTest::newRow("full speed") << QByteArray("AA0000") << 0;
  QTest::newRow("10 kHz") << QByteArray("AA000A") << 10;
  QTest::newRow("a clock no board sets") << QByteArray("AA0064") << -1;
  QTest::newRow("the refusal") << QByteArray("AFEE") << -1;
  QTest::newRow("another marker") << QByteArray("A90032") << -1;
  QTest::newRow("one byte short") << QByteArray("AA00") << -1;
  QTest::newRow("one byte too many") << QByteArray("AA003200") << -1;
}

void BoardExtensionTest::clockAnswers() {
  QFETCH(QByteArray, bytes);
  QFETCH(int, khz);
  QCOMPARE(parseClockAnswer(hex(bytes.constData())), khz < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(khz)));
  // An accepted answer must also be built to the same bytes, so builder and parser agree on marker
  // AA followed by the clock, high byte first.
  if (khz >= 0) QCOMPARE(asHex(clockRecord(uint32_t(khz))), bytes);
}

void BoardExtensionTest::infoRecordRefusals_data() {
  QTest::addColumn<QByteArray>("bytes");
  const std::vector<uint8_t> good = infoRecord({1, 9600, 0x1F, 64});
  QTest::newRow("a three-byte board's EE") << QByteArray("EE");
  QTest::newRow("nothing") << QByteArray();
  // The first 11 of the 12 bytes, so just the low byte of the CRC is lacking.
  QTest::newRow("one byte short") << asHex(std::span(good).first(11));
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  QTest::newRow("one byte too many") << asHex(longer);
  // From here on the rows come out of infoRecord itself, which gives them the right length and a
  // matching CRC. What the parser refuses is then the field value and not a damaged record.
  QTest::newRow("version 0") << asHex(infoRecord({0, 9600, 0x1F, 64}));
  QTest::newRow("version 3") << asHex(infoRecord({3, 9600, 0x3F, 64}));
  QTest::newRow("blocks of one byte") << asHex(infoRecord({1, 9600, 0x1F, 1}));
}

void BoardExtensionTest::infoRecordRefusals() {
  QFETCH(QByteArray, bytes);
  QCOMPARE(parseInfoRecord(hex(bytes.constData())), std::nullopt);
}

void BoardExtensionTest::readStreamInAnyPieces() {
  const std::vector<uint8_t> first = counting(64), second = counting(6, 0xA0);
  std::vector<uint8_t> stream = readBlock(0x7C0, first);
  // Marker A6, address 07C0 with the high byte first, then length 40 for 64 data bytes. The data
  // and a two-byte CRC follow. The second block starts at 0x7C0 + 64 = 0x800.
  QCOMPARE(asHex(std::span(stream).first(4)), QByteArray("A607C040"));
  for (const auto& part : {readBlock(0x800, second), readEnd(BOARD_EXT_READ_UNDRIVEN)})
    stream.insert(stream.end(), part.begin(), part.end());

  // Pieces of one byte split every field, pieces of five cut across fields and block borders, and
  // the last size feeds everything at once. The parser has to keep its place between calls and
  // give the same three items each time.
  for (size_t piece : {size_t{1}, size_t{5}, stream.size()}) {
    ReadStreamParser parser;
    std::vector<ReadStreamParser::Item> items;
    for (size_t at = 0; at < stream.size(); at += piece) {
      // The last piece may be shorter than the others, so its length is capped at what is left;
      // subspan must not reach past the end.
      const auto got = parser.feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
      items.insert(items.end(), got.begin(), got.end());
    }
    QCOMPARE(items.size(), size_t{3});
    QCOMPARE(items[0].kind, ReadStreamParser::Item::Kind::Block);
    QCOMPARE(items[0].block.address, 0x7C0u);
    QCOMPARE(items[0].block.data, first);
    QVERIFY(items[0].block.crcOk);
    QCOMPARE(items[1].block.address, 0x800u);
    QCOMPARE(items[1].block.data, second);
    QVERIFY(items[1].block.crcOk);
    QCOMPARE(items[2].kind, ReadStreamParser::Item::Kind::End);
    QCOMPARE(items[2].status, uint8_t{BOARD_EXT_READ_UNDRIVEN});
    QVERIFY(parser.finished());
    QCOMPARE(parser.pending(), size_t{0});
  }
}

void BoardExtensionTest::readStreamReportsCorruptBlock_data() {
  QTest::addColumn<int>("offset");  // in the first block, whose 10 data bytes start at 4
  // With 10 data bytes at offsets 4 to 13, the CRC sits at 14 and 15. The length at offset 3 stays
  // intact in these rows, because it tells where the next block begins.
  QTest::newRow("address") << 1;
  QTest::newRow("data, first byte") << 4;
  QTest::newRow("data, last byte") << 13;
  QTest::newRow("CRC, low byte") << 15;
}

void BoardExtensionTest::readStreamReportsCorruptBlock() {
  QFETCH(int, offset);
  std::vector<uint8_t> stream = readBlock(0x10, counting(10));
  stream[size_t(offset)] ^= 0x01;
  // The next block carries on where the first one ends: 0x10 + 10 = 0x1A.
  const std::vector<uint8_t> next = readBlock(0x1A, counting(4)), end = readEnd(BOARD_EXT_READ_DRIVEN);
  stream.insert(stream.end(), next.begin(), next.end());
  stream.insert(stream.end(), end.begin(), end.end());
  ReadStreamParser parser;
  const auto items = parser.feed(stream);
  // The bad block is reported as such, and the stream goes on in step after it.
  QCOMPARE(items.size(), size_t{3});
  QVERIFY(!items[0].block.crcOk);
  QCOMPARE(items[1].block.address, 0x1Au);
  QVERIFY(items[1].block.crcOk);
  QCOMPARE(items[2].kind, ReadStreamParser::Item::Kind::End);
}

void BoardExtensionTest::readStreamTruncatedAndGarbage() {
  const std::vector<uint8_t> block = readBlock(0, counting(64));
  ReadStreamParser truncated;
  QVERIFY(truncated.feed(std::span(block).first(block.size() - 1)).empty());
  // The block has 1 + 2 + 1 + 64 + 2 = 70 bytes. Of the 69 fed, the marker is not counted, so 68
  // are pending and no item comes out yet.
  QCOMPARE(truncated.pending(), block.size() - 2);  // all but the marker and the missing byte
  QVERIFY(!truncated.finished());

  ReadStreamParser refused;
  auto items = refused.feed(hex("AFEE"));
  QCOMPARE(items.size(), size_t{1});
  QCOMPARE(items[0].kind, ReadStreamParser::Item::Kind::Error);
  QCOMPARE(items[0].status, uint8_t{BOARD_EXT_ERROR_REQUEST});

  // A three-byte board's EE, or a stray byte, ends the parse; nothing after it is taken.
  ReadStreamParser garbage;
  items = garbage.feed(hex("EEA60000"));
  // Each byte gives an item of its own. The A6 after the EE would open a block in a healthy
  // stream, but once the parse has ended it counts as garbage too.
  QCOMPARE(items.size(), size_t{4});
  for (const auto& item : items) QCOMPARE(item.kind, ReadStreamParser::Item::Kind::Garbage);
  QCOMPARE(items[0].status, uint8_t{0xEE});
  QVERIFY(garbage.finished());

  // An empty block never checks, whatever its CRC says.
  ReadStreamParser empty;
  items = empty.feed(readBlock(0, {}));
  QCOMPARE(items.size(), size_t{1});
  QVERIFY(!items[0].block.crcOk);
}

void BoardExtensionTest::writeBlocksSplitAndCheck_data() {
  QTest::addColumn<int>("bytes");
  QTest::addColumn<int>("blockBytes");
  QTest::addColumn<bool>("org16");
  QTest::addColumn<QList<int>>("lengths");
  QTest::newRow("9346 whole") << 128 << 64 << false << QList<int>{64, 64};
  QTest::newRow("one byte") << 1 << 64 << false << QList<int>{1};
  QTest::newRow("65 bytes") << 65 << 64 << false << QList<int>{64, 1};
  // An odd limit is rounded down to 62, so that no word is split between two blocks: 62 + 62 + 6 =
  // 130.
  QTest::newRow("x16, odd block size keeps words whole") << 130 << 63 << true << QList<int>{62, 62, 6};
}

void BoardExtensionTest::writeBlocksSplitAndCheck() {
  QFETCH(int, bytes);
  QFETCH(int, blockBytes);
  QFETCH(bool, org16);
  QFETCH(QList<int>, lengths);
  const std::vector<uint8_t> data = counting(size_t(bytes), 3);
  const auto blocks = writeBlocks(data, blockBytes, org16);
  QCOMPARE(int(blocks.size()), lengths.size());
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    QCOMPARE(int(b[0]), lengths[int(i)]);
    // A write block is one length byte, the data and two CRC bytes, so 64 data bytes make 67.
    QCOMPARE(b.size(), size_t(b[0]) + 3);
    QVERIFY(writeBlockChecks(b));
    // Strips the length byte in front and the CRC behind. Joined in order, the payloads must give
    // the input again, with nothing lost or repeated at the seams.
    joined.insert(joined.end(), b.begin() + 1, b.end() - 2);
    for (size_t k = 0; k < b.size(); ++k) {
      std::vector<uint8_t> bad = b;
      // Flipping the top bit of byte 0 claims a different length, such as 64 turned into 192,
      // while the block keeps its size. That has to fail just as a changed data or CRC byte does.
      bad[k] ^= 0x80;
      QVERIFY2(!writeBlockChecks(bad), qPrintable(QString("block %1 byte %2").arg(i).arg(k)));
    }
    QVERIFY(!writeBlockChecks(std::span(b).first(b.size() - 1)));
  }
  QCOMPARE(joined, data);
}

void BoardExtensionTest::writeAnswers() {
  for (uint8_t status : {uint8_t{BOARD_EXT_WRITE_OK}, uint8_t{BOARD_REPLY_NOT_PROGRAMMED}, uint8_t{BOARD_REPLY_CHIP_BUSY},
                         uint8_t{BOARD_EXT_WRITE_CRC}, uint8_t{BOARD_EXT_WRITE_IDLE}}) {
    const WriteAnswer a{status, 0x3FF};
    const auto record = writeAnswerRecord(a);
    // Marker A8, the status as two hex digits, then the address 03FF with the high byte first. The
    // padding keeps a status below 0x10 at two digits.
    QCOMPARE(asHex(record), QByteArray("A8") + QByteArray::number(status, 16).rightJustified(2, '0').toUpper() + "03FF");
    QCOMPARE(parseWriteAnswer(record), std::optional<WriteAnswer>(a));
  }
  QCOMPARE(parseWriteAnswer(hex("A8010000")), std::nullopt);  // no such status
  // One byte short, followed by two records with a foreign marker, the first of them also a byte
  // too long.
  QCOMPARE(parseWriteAnswer(hex("A80000")), std::nullopt);
  QCOMPARE(parseWriteAnswer(hex("A600000000")), std::nullopt);
  QCOMPARE(parseWriteAnswer(hex("A7000000")), std::nullopt);
}

void BoardExtensionTest::detection_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<int>("status");
  QTest::addColumn<int>("bits");
  QTest::addColumn<QList<int>>("candidates");  // type | 0x80 for x16
  // The bytes are marker A9, status, bit count and two candidate slots, with FF in a slot not
  // used. Status 0 goes with one candidate, 1 with a pair, and 2 and 3 with none.
  QTest::newRow("9346") << QByteArray("A9000700FF") << 0 << 7 << QList<int>{0x00};
  QTest::newRow("9366 alone") << QByteArray("A9000902FF") << 0 << 9 << QList<int>{0x02};
  QTest::newRow("9356 or 9366") << QByteArray("A901090102") << 1 << 9 << QList<int>{0x01, 0x02};
  QTest::newRow("9376 or 9386 x16") << QByteArray("A9010A8384") << 1 << 10 << QList<int>{0x83, 0x84};
  QTest::newRow("9346 x16") << QByteArray("A9000680FF") << 0 << 6 << QList<int>{0x80};
  // 0C is the 12 bits reported when no chip is found, and both slots hold FF.
  QTest::newRow("no chip") << QByteArray("A9020CFFFF") << 2 << 12 << QList<int>{};
  QTest::newRow("odd count") << QByteArray("A90305FFFF") << 3 << 5 << QList<int>{};
}

void BoardExtensionTest::detection() {
  QFETCH(QByteArray, record);
  QFETCH(int, status);
  QFETCH(int, bits);
  QFETCH(QList<int>, candidates);
  Detection d{uint8_t(status), bits, {}};
  // Splits the packed code from the table: 0x83 becomes type 3 with x16, and 0x00 becomes type 0
  // with x8.
  for (int c : candidates) d.candidates.push_back({c & 0x7F, (c & 0x80) != 0});
  QCOMPARE(asHex(detectionRecord(d)), record);
  QCOMPARE(parseDetection(hex(record.constData())), std::optional<Detection>(d));
}

void BoardExtensionTest::detectionRefusals_data() {
  QTest::addColumn<QByteArray>("record");
  // A count of 7 bits belongs to type 0 in x8 alone, so type 1 contradicts the record's own bit
  // count. The parser has to check candidates against the bits and not just their range.
  QTest::newRow("a type the bits do not give") << QByteArray("A9000701FF");
  QTest::newRow("one type, and a second") << QByteArray("A900070001");
  // For 9 bits the pair is 01 then 02, the lower type first, so the same two types swapped are
  // refused.
  QTest::newRow("pair in the wrong order") << QByteArray("A901090201");
  QTest::newRow("pair for a count of one type") << QByteArray("A901070001");
  // 10 bits mean x16 addressing, which calls for 83 and 84; 03 and 04 name the right types without
  // the x16 bit.
  QTest::newRow("x8 pair for x16 bits") << QByteArray("A9010A0304");
  QTest::newRow("no chip, with a type") << QByteArray("A9020C00FF");
  QTest::newRow("unknown status") << QByteArray("A9040700FF");
  QTest::newRow("short") << QByteArray("A9000700");
  QTest::newRow("another record") << QByteArray("A8000700FF");
}

void BoardExtensionTest::detectionRefusals() {
  QFETCH(QByteArray, record);
  QCOMPARE(parseDetection(hex(record.constData())), std::nullopt);
}

// Runs the tests with a core application and no GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(BoardExtensionTest)
#include "test_board_extension.moc"
