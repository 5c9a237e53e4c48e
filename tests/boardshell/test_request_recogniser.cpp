// What the boards make of the host's bytes (boardshell/request_recogniser.h): the
// three-byte frames as before, and the extension's requests, write blocks and the
// line's timing rules around them; and the log line of a request
// (boardshell/request_record.h).
#include <QJsonDocument>
#include <QtTest>

#include "board_link.h"
#include "boardshell/frame_assembler.h"
#include "boardshell/request_recogniser.h"
#include "boardshell/request_record.h"
#include "protocol/board_extension.h"
#include "protocol/frame_record.h"

using namespace korvane;
using boardshell::Recognised;
using boardshell::RequestRecogniser;
namespace ext = protocol::ext;

namespace {

constexpr int64_t kGap = 60;    // the firmware's, in milliseconds
constexpr int64_t kIdle = 500;  // BOARD_EXT_WRITE_IDLE_MS

QByteArray toHex(std::span<const uint8_t> bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex().toUpper();
}

// A write data block LL <data> KK KK of n bytes from `from` on, in hex.
QByteArray block(int n, int from = 0) {
  std::vector<uint8_t> data(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) data[size_t(i)] = uint8_t(from + i);
  return toHex(ext::writeBlock(data));
}

QString describe(const Recognised& r) {
  switch (r.kind) {
    case Recognised::Kind::Frame: return "frame " + toHex(r.frame);
    case Recognised::Kind::Request:
      if (r.request == ext::Request::Probe) return "probe";
      return QStringLiteral("request %1 %2%3")
          .arg(QString(toHex(std::span(r.frame).last(1))), QString(toHex(r.params)),
               r.range ? QStringLiteral(" fits") : QString());
    case Recognised::Kind::WriteBlock:
      return QStringLiteral("block @%1 %2%3")
          .arg(r.address)
          .arg(r.blockChecks ? "ok" : "refused")
          .arg(r.lastBlock ? " last" : "");
    case Recognised::Kind::WriteIdle: return QStringLiteral("idle @%1").arg(r.address);
  }
  return "?";
}

// Runs steps "T:HEX" (bytes arriving together at time T; "T:HEX|abort": the board
// ends the write after the first block they complete) and "T:expire", and describes
// every item in order.
QStringList run(const QStringList& steps, bool extension = true) {
  RequestRecogniser recogniser(kGap, kIdle, extension);
  QStringList items;
  for (const QString& step : steps) {
    const int colon = int(step.indexOf(':'));
    const int64_t at = step.left(colon).toLongLong();
    const QString what = step.mid(colon + 1);
    if (what == "expire") {
      if (auto item = recogniser.expire(at)) items << describe(*item);
      continue;
    }
    const bool abort = what.endsWith("|abort");
    const QByteArray bytes = QByteArray::fromHex(what.section('|', 0, 0).toLatin1());
    recogniser.feed(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), at);
    bool aborted = false;
    while (auto item = recogniser.next()) {
      items << describe(*item);
      if (abort && !aborted && item->kind == Recognised::Kind::WriteBlock) {
        recogniser.abortWrite(at);
        aborted = true;
      }
    }
  }
  return items;
}

}  // namespace

class RequestRecogniserTest : public QObject {
  Q_OBJECT

 private slots:
  void recognises_data();
  void recognises();
  void sameInAnyPieces();
  void framesAsTheAssemblerMakesThem();
  void idleDeadline();
  void requestRecords_data();
  void requestRecords();
  void frameRecordsUnchanged();
  void replyCompleteAtItsLastByte_data();
  void replyCompleteAtItsLastByte();
};

void RequestRecogniserTest::recognises_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<bool>("extension");
  const QString read9346 = "000152" "000000008001";
  const QString write4 = "000157" "000010000400";  // 9346, 4 bytes from 10

  QTest::newRow("frames and requests in turn")
      << QStringList{"0:000305", "1:00014B", "2:" + read9346, "3:000260", "4:000144" "000000000000"}
      << QStringList{"frame 000305", "probe", "request 52 000000008001 fits", "frame 000260",
                     "request 44 000000000000"}
      << true;
  // A board without the extension sees frames only, as every board did.
  QTest::newRow("three-byte board") << QStringList{"0:00014B", "1:" + read9346}
                                    << QStringList{"frame 00014B", "frame 000152", "frame 000000", "frame 008001"}
                                    << false;
  QTest::newRow("read beyond the chip: no range")
      << QStringList{"0:000152" "00007F000200", "1:000305"}
      << QStringList{"request 52 00007F000200", "frame 000305"} << true;
  QTest::newRow("unknown header is a frame and takes no parameters")
      << QStringList{"0:000180" "112233445566", "1:000305"}
      << QStringList{"frame 000180", "frame 112233", "frame 445566", "frame 000305"} << true;

  // The gap rule holds in a request as in a frame, and between header and parameters.
  QTest::newRow("gap within the header") << QStringList{"0:0001", "61:000305"} << QStringList{"frame 000305"}
                                         << true;
  QTest::newRow("gap before the parameters")
      << QStringList{"0:000152", "61:000305"} << QStringList{"frame 000305"} << true;
  QTest::newRow("gap within the parameters")
      << QStringList{"0:000152" "0000", "100:000305"} << QStringList{"frame 000305"} << true;
  QTest::newRow("pauses within the gap") << QStringList{"0:000152", "60:000000", "120:008000"}
                                         << QStringList{"request 52 000000008000 fits"} << true;
  QTest::newRow("expire after the gap drops the request")
      << QStringList{"0:000152" "00", "61:expire", "62:000305"} << QStringList{"frame 000305"} << true;

  // A write takes exactly the bytes it declares, in blocks; then frames again.
  QTest::newRow("write in two blocks")
      << QStringList{"0:" + write4, "1:" + block(3), "400:" + block(1), "401:000305"}
      << QStringList{"request 57 000010000400 fits", "block @16 ok", "block @19 ok last", "frame 000305"} << true;
  QTest::newRow("x16 write counts words")
      << QStringList{"0:000157" "8403FC000300", "1:" + block(4) + block(2)}
      << QStringList{"request 57 8403FC000300 fits", "block @1020 ok", "block @1022 ok last"} << true;
  // Refused parameters: the blocks behind them are dropped until the line is quiet.
  QTest::newRow("write beyond the chip takes no data")
      << QStringList{"0:000157" "00007F000200", "1:" + block(2), "50:000305", "200:000305"}
      << QStringList{"request 57 00007F000200", "frame 000305"} << true;

  // A refused block: the bytes after it are dropped until the line is quiet for
  // longer than the gap, counted from the last of them.
  QByteArray badCrc = block(3);
  badCrc[4] = badCrc[4] == '0' ? '1' : '0';
  QTest::newRow("CRC fails")
      << QStringList{"0:" + write4, "1:" + badCrc + "AABB", "50:000305", "111:000305"}
      << QStringList{"request 57 000010000400 fits", "block @16 refused", "frame 000305"} << true;
  QTest::newRow("LL 0") << QStringList{"0:" + write4, "1:00", "100:000305"}
                        << QStringList{"request 57 000010000400 fits", "block @16 refused", "frame 000305"} << true;
  QTest::newRow("LL beyond the bytes due")
      << QStringList{"0:" + write4, "1:" + block(5), "200:000305"}
      << QStringList{"request 57 000010000400 fits", "block @16 refused", "frame 000305"} << true;
  QTest::newRow("LL above the block size")
      << QStringList{"0:000157" "000000008000", "1:41", "200:000305"}
      << QStringList{"request 57 000000008000 fits", "block @0 refused", "frame 000305"} << true;
  QTest::newRow("odd LL for x16")
      << QStringList{"0:000157" "800000000200", "1:" + block(2), "2:03", "200:000305"}
      << QStringList{"request 57 800000000200 fits", "block @0 ok", "block @1 refused", "frame 000305"} << true;

  // The board ends the write itself (the chip refused a byte): a block already on
  // its way is dropped with the rest.
  QTest::newRow("board ends the write")
      << QStringList{"0:000157" "000000000800", "1:" + block(4) + block(4) + "|abort", "3:expire", "70:000305"}
      << QStringList{"request 57 000000000800 fits", "block @0 ok", "frame 000305"} << true;

  // No byte for the idle time while the write waits for data.
  QTest::newRow("idle within a block")
      << QStringList{"0:" + write4, "1:" + block(4).left(6), "500:expire", "501:expire", "502:000305", "600:000305"}
      << QStringList{"request 57 000010000400 fits", "idle @18", "frame 000305"} << true;
  QTest::newRow("idle between blocks, late byte meets the quiet wait")
      << QStringList{"0:" + write4, "1:" + block(2), "510:000305", "600:000305"}
      << QStringList{"request 57 000010000400 fits", "block @16 ok", "idle @18", "frame 000305"} << true;
}

void RequestRecogniserTest::recognises() {
  QFETCH(QStringList, steps);
  QFETCH(QStringList, items);
  QFETCH(bool, extension);
  QCOMPARE(run(steps, extension), items);
}

// Byte by byte, as korvane-avr-board's line hands them over, or all at once.
void RequestRecogniserTest::sameInAnyPieces() {
  const QByteArray all = "000305" "00014B" "000157" "000000000500" + block(5) + "000152" "000000000501" "000260";
  const QStringList expected{"frame 000305", "probe", "request 57 000000000500 fits", "block @0 ok last",
                             "request 52 000000000501 fits", "frame 000260"};
  QCOMPARE(run({"0:" + all}), expected);
  QStringList oneByOne;
  for (int i = 0; i < all.size(); i += 2) oneByOne << QStringLiteral("%1:%2").arg(i).arg(QString(all.mid(i, 2)));
  QCOMPARE(run(oneByOne), expected);
}

// Without the extension, and for every frame that is no header with it, the frames
// and the dropped partial frames are the frame assembler's.
void RequestRecogniserTest::framesAsTheAssemblerMakesThem() {
  const uint8_t bytes[] = {0x00, 0x03, 0x05, 0x02, 0x85, 0x55, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x13};
  const int64_t times[] = {0, 1, 2, 3, 200, 201, 202, 203, 204, 205, 400, 401, 402};
  for (bool extension : {false, true}) {
    boardshell::FrameAssembler assembler(kGap);
    RequestRecogniser recogniser(kGap, kIdle, extension);
    for (size_t i = 0; i < std::size(bytes); ++i) {
      const auto frames = assembler.feed(&bytes[i], 1, times[i]);
      recogniser.feed(&bytes[i], 1, times[i]);
      const std::optional<Recognised> item = recogniser.next();
      QCOMPARE(item.has_value(), !frames.empty());
      if (item) {
        QCOMPARE(item->kind, Recognised::Kind::Frame);
        QCOMPARE(item->frame, frames.front());
      }
      QCOMPARE(recogniser.partialSize(), assembler.partialSize());
    }
    QCOMPARE(recogniser.discarded(), assembler.discarded());
    QCOMPARE(recogniser.discarded(), uint64_t{1});
  }
}

void RequestRecogniserTest::idleDeadline() {
  RequestRecogniser recogniser(kGap, kIdle);
  QCOMPARE(recogniser.deadline(), std::nullopt);
  const QByteArray request = QByteArray::fromHex("000157" "000000000400");
  recogniser.feed(reinterpret_cast<const uint8_t*>(request.constData()), size_t(request.size()), 10);
  QVERIFY(recogniser.next());
  QVERIFY(recogniser.writeUnderWay());
  QCOMPARE(recogniser.deadline(), std::optional<int64_t>(10 + kIdle));
  QCOMPARE(recogniser.expire(10 + kIdle - 1), std::nullopt);
  // The board is still programming what it has until 800: the wait starts then.
  recogniser.holdIdle(800);
  QCOMPARE(recogniser.deadline(), std::optional<int64_t>(800 + kIdle));
  QCOMPARE(recogniser.expire(800 + kIdle - 1), std::nullopt);
  const std::optional<Recognised> idle = recogniser.expire(800 + kIdle);
  QVERIFY(idle);
  QCOMPARE(idle->kind, Recognised::Kind::WriteIdle);
  QCOMPARE(idle->address, 0u);
  QVERIFY(recogniser.draining());
  QCOMPARE(recogniser.deadline(), std::nullopt);
}

void RequestRecogniserTest::requestRecords_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QString>("line");
  const std::vector<uint8_t> info = ext::infoRecord({1, 115200, 0x1F, 64});
  QTest::newRow("probe") << QByteArray("00014B") << toHex(info)
                         << R"({"n":7,"frame":"00014B","op":"PROBE","reply":"A5","version":1,"baud":115200,)"
                            R"("capabilities":"1F","block":64})";
  std::vector<uint8_t> read = ext::readBlock(0x7E, std::vector<uint8_t>(2, 0x11));
  for (uint8_t b : ext::readEnd(BOARD_EXT_READ_DRIVEN)) read.push_back(b);
  QTest::newRow("read") << QByteArray("000152" "00007E000201") << toHex(read)
                        << R"({"n":7,"frame":"000152","op":"STREAM-READ","params":"00007E000201","type":9346,)"
                           R"("org":8,"addr":126,"count":2,"sequential":true,"reply":"A6","blocks":1,"bytes":2,)"
                           R"("bad_blocks":0,"status":"00"})";
  QTest::newRow("read refused") << QByteArray("000152" "8703FF000100") << QByteArray("AFEE")
                                << R"({"n":7,"frame":"000152","op":"STREAM-READ","params":"8703FF000100","type":null,)"
                                   R"("org":16,"addr":1023,"count":1,"sequential":false,"reply":"AF","error":"EE"})";
  QTest::newRow("write") << QByteArray("000157" "840000008000") << QByteArray("A8000040A8EA0041")
                         << R"({"n":7,"frame":"000157","op":"STREAM-WRITE","params":"840000008000","type":9386,)"
                            R"("org":16,"addr":0,"count":128,"reply":"A8","blocks":2,"status":"EA","at":65})";
  QTest::newRow("detect") << QByteArray("000144" "000000000000") << QByteArray("A901090102")
                          << R"({"n":7,"frame":"000144","op":"DETECT","params":"000000000000","reply":"A9",)"
                             R"("status":"01","bits":9,"candidates":[{"type":9356,"org":8},{"type":9366,"org":8}]})";
  QTest::newRow("detect refused") << QByteArray("000144" "010203040506") << QByteArray("AFEE")
                                  << R"({"n":7,"frame":"000144","op":"DETECT","params":"010203040506","reply":"AF","error":"EE"})";
  QTest::newRow("no reply") << QByteArray("000144" "000000000000") << QByteArray()
                            << R"({"n":7,"frame":"000144","op":"DETECT","params":"000000000000","reply":null})";
}

void RequestRecogniserTest::requestRecords() {
  QFETCH(QByteArray, request);
  QFETCH(QByteArray, reply);
  QFETCH(QString, line);
  RequestRecogniser recogniser(kGap, kIdle);
  const QByteArray bytes = QByteArray::fromHex(request);
  recogniser.feed(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), 0);
  const std::optional<Recognised> item = recogniser.next();
  QVERIFY(item);
  QCOMPARE(item->kind, Recognised::Kind::Request);
  const QByteArray replyBytes = QByteArray::fromHex(reply);
  const std::string record = boardshell::requestRecord(
      7, *item, std::span(reinterpret_cast<const uint8_t*>(replyBytes.constData()), size_t(replyBytes.size())));
  QCOMPARE(QString::fromStdString(record), line);
  QVERIFY(!QJsonDocument::fromJson(QByteArray::fromStdString(record)).isNull());
  // A board's own members go last.
  QVERIFY(boardshell::requestRecord(7, *item, {}, R"("led":false)").ends_with(R"("reply":null,"led":false})"));
}

// The frames of the original protocol keep their record exactly.
void RequestRecogniserTest::frameRecordsUnchanged() {
  QCOMPARE(protocol::frameRecord(1, {0x00, 0x03, 0x00}, uint8_t{0xFF}),
           std::string(R"({"n":1,"frame":"000300","op":"READ","type":9346,"addr":0,"data":null,"reply":"FF"})"));
  QCOMPARE(protocol::frameRecord(2, {0x00, 0x01, 0x4B}, uint8_t{0xEE}),
           std::string(R"({"n":2,"frame":"00014B","op":"INVALID","type":null,"addr":null,"data":null,"reply":"EE"})"));
}

void RequestRecogniserTest::replyCompleteAtItsLastByte_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<int>("wholeAt");  // bytes of the reply that make it whole; 0: never
  QTest::newRow("probe") << QByteArray("00014B") << toHex(ext::infoRecord({1, 9600, 0x1F, 64})) << 12;
  std::vector<uint8_t> read = ext::readBlock(0, std::vector<uint8_t>(64, 0xA7));
  for (uint8_t b : ext::readBlock(64, std::vector<uint8_t>(3, 0xA7))) read.push_back(b);
  for (uint8_t b : ext::readEnd(BOARD_EXT_READ_DRIVEN)) read.push_back(b);
  // Data bytes that look like an end record do not end it early.
  QTest::newRow("read") << QByteArray("000152" "000000004301") << toHex(read) << int(read.size());
  QTest::newRow("read refused") << QByteArray("000152" "000000000000") << QByteArray("AFEE") << 2;
  QTest::newRow("detect") << QByteArray("000144" "000000000000") << QByteArray("A9000700FF") << 5;
  QTest::newRow("probe of a board that went wrong") << QByteArray("00014B") << QByteArray("EE") << 1;
  QTest::newRow("write") << QByteArray("000157" "000000000100") << QByteArray("A8000001") << 0;
}

void RequestRecogniserTest::replyCompleteAtItsLastByte() {
  QFETCH(QByteArray, request);
  QFETCH(QByteArray, reply);
  QFETCH(int, wholeAt);
  RequestRecogniser recogniser(kGap, kIdle);
  const QByteArray bytes = QByteArray::fromHex(request);
  recogniser.feed(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), 0);
  const std::optional<Recognised> item = recogniser.next();
  QVERIFY(item);
  const QByteArray r = QByteArray::fromHex(reply);
  for (int n = 0; n <= r.size(); ++n) {
    const bool whole =
        boardshell::replyComplete(*item, std::span(reinterpret_cast<const uint8_t*>(r.constData()), size_t(n)));
    QVERIFY2(whole == (wholeAt > 0 && n >= wholeAt), qPrintable(QString("after %1 bytes").arg(n)));
  }
}

QTEST_APPLESS_MAIN(RequestRecogniserTest)
#include "test_request_recogniser.moc"
