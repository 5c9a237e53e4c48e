// The session's side of the board's extension fed bytes directly, without widgets or a
// port: exactly what goes out for each request, and how each ends.
#include <QtTest>

#include "protocol/board_extension.h"
#include "protocol/frames.h"
#include "sequencing/session.h"
#include "support/scripted_session.h"

using namespace korvane;
using namespace korvane::sequencing;
using namespace korvane::testing;
namespace ext = korvane::protocol::ext;

namespace {

struct Fixture {
  ScriptedLink link;
  RecordingWindow window;
  Session session{link, window};

  void arrive(const QByteArray& bytes) {
    link.input += bytes;
    session.ComPort1RxChar(link.input.size());
  }
  void arrive(const std::vector<uint8_t>& bytes) {
    arrive(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  }
  // The time limit the session asked for has passed, with no byte since.
  void timeLimitPasses() {
    QVERIFY(window.wakeUpMs >= 0);
    window.wakeUpMs = -1;
    session.WakeUp();
  }
};

const QByteArray kProbe("\x00\x01\x4B", 3);

QByteArray bytesOf(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

ext::BoardInfo fullBoard() {
  return {.version = 1, .baud = 9600, .capabilities = 0x1F, .blockBytes = ext::kBlockBytes};
}

}  // namespace

class SessionExtensionTest : public QObject {
  Q_OBJECT

 private slots:
  void probe_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("board");  // Session::BoardKind
    QTest::addColumn<int>("quietWaits");  // time limits until the line counts as quiet
    QTest::newRow("the info record") << bytesOf(ext::infoRecord(fullBoard())) << int(Session::BoardKind::Extended)
                                     << 0;
    // The one answer a three-byte board gives to three bytes that are no instruction:
    // known at once, nothing more to wait for.
    QTest::newRow("EE, as a three-byte board") << QByteArray(1, char(ext::kReplyBadFrame))
                                                << int(Session::BoardKind::ThreeByte) << 0;
    QTest::newRow("another byte, drained") << QByteArray(1, char(0x42)) << int(Session::BoardKind::ThreeByte) << 1;
    QTest::newRow("EE and more, drained") << QByteArray("\xEE\xEE", 2) << int(Session::BoardKind::ThreeByte) << 1;
    QTest::newRow("nothing") << QByteArray() << int(Session::BoardKind::ThreeByte) << 2;
  }

  // The probe is the single frame 00 01 4B, whatever comes back; the board's kind is
  // what the answer makes it, and a second probe on the same port sends nothing.
  void probe() {
    QFETCH(QByteArray, answer);
    QFETCH(int, board);
    QFETCH(int, quietWaits);
    Fixture f;
    f.session.ProbeBoard();
    QCOMPARE(f.link.frames, std::vector<QByteArray>{kProbe});
    QCOMPARE(f.window.wakeUpMs, ext::kProbeWaitMs);
    if (!answer.isEmpty()) f.arrive(answer);
    // A three-byte board's line is drained until it has been quiet, unless it answered
    // exactly EE.
    for (int i = 0; i < quietWaits; ++i) {
      QVERIFY(f.session.ExtensionRunning());
      f.timeLimitPasses();
    }
    QCOMPARE(f.window.wakeUpMs, -1);
    QVERIFY(!f.session.ExtensionRunning());
    QCOMPARE(int(f.session.Board()), board);
    QCOMPARE(f.window.reports.size(), size_t{1});
    QCOMPARE(int(f.window.reports[0].kind), int(ExtensionReport::Kind::Probed));
    QCOMPARE(int(f.window.reports[0].outcome), int(ExtensionReport::Outcome::Done));
    QCOMPARE(f.window.reports[0].board.has_value(), board == int(Session::BoardKind::Extended));
    f.session.ProbeBoard();
    QCOMPARE(f.link.frames.size(), size_t{1});
    QCOMPARE(f.window.reports.size(), size_t{2});
  }

  // Words of a sixteen-bit part are written only through the extension: on a board
  // without it the changes end refused, with no frame after the probe, the busy state
  // and the progress display taken back, and the picture as confirmed as before. A
  // second try, the board known, sends nothing at all.
  void sixteenBitChangesOnAThreeByteBoard() {
    Fixture f;
    f.session.SelectEepromType(0);
    for (int a = 0; a < 128; ++a) f.session.EepromImage[a] = 0xFF;
    f.session.ImageConfirmed = true;
    std::vector<uint8_t> wanted(128, 0xFF);
    wanted[10] = 0x12;
    wanted[11] = 0x34;
    QCOMPARE(f.session.ProgramChanges(wanted.data(), true, true), 1);
    QCOMPARE(f.link.frames, std::vector<QByteArray>{kProbe});
    f.arrive(QByteArray(1, char(ext::kReplyBadFrame)));
    QCOMPARE(f.link.frames, std::vector<QByteArray>{kProbe});
    QCOMPARE(f.window.reports.size(), size_t{1});
    QCOMPARE(int(f.window.reports[0].kind), int(ExtensionReport::Kind::Written));
    QCOMPARE(int(f.window.reports[0].outcome), int(ExtensionReport::Outcome::Unsupported));
    QVERIFY(!f.session.ExtensionRunning());
    QCOMPARE(f.session.PendingCount(), 0);
    QVERIFY(!f.window.busy);
    QVERIFY(!f.window.progressVisible);
    QCOMPARE(f.window.wakeUpMs, -1);
    QVERIFY(f.session.ImageConfirmed);
    QCOMPARE(f.session.ProgramChanges(wanted.data(), true, true), 1);
    QCOMPARE(f.link.frames, std::vector<QByteArray>{kProbe});
    QCOMPARE(f.window.reports.size(), size_t{2});
    QCOMPARE(int(f.window.reports[1].outcome), int(ExtensionReport::Outcome::Unsupported));
    QVERIFY(f.session.ImageConfirmed);
    QVERIFY(!f.window.busy);
  }

  // The changes on a board with the extension: the probe, EWEN, one streamed write of
  // the run of changed addresses with its block exactly as the board checks it, EWDS,
  // then a fast read of the whole chip as the read-back, verified.
  void streamedChanges() {
    Fixture f;
    const std::vector<uint8_t> wanted = changesUpToTheReadBack(f);
    if (QTest::currentTestFailed()) return;
    QByteArray answer;
    for (uint32_t at = 0; at < 128; at += 64)
      answer += bytesOf(ext::readBlock(at, std::span(wanted).subspan(at, 64)));
    f.arrive(answer + bytesOf(ext::readEnd(ext::kReadDriven)));
    QCOMPARE(f.window.boxes, QStringList{"Ecriture EEPROM|Le test de vérification a réussi !"});
    QVERIFY(f.session.ImageConfirmed);
    QCOMPARE(f.session.ChipBytes(), wanted);
    QVERIFY(!f.session.ExtensionRunning());
    QVERIFY(!f.window.busy);
  }

  // A read-back the board refuses ends the run without a verification; the next
  // whole-memory read is a plain read, with no verification box of its own.
  void failedReadBackLeavesNoVerificationBehind() {
    Fixture f;
    changesUpToTheReadBack(f);
    if (QTest::currentTestFailed()) return;
    f.arrive(ext::errorAnswer());
    QVERIFY(!f.session.ExtensionRunning());
    QVERIFY(!f.session.ImageConfirmed);
    QVERIFY(f.window.boxes.isEmpty());
    f.session.StartReadAll();
    for (int a = 0; a < 128; ++a) f.arrive(QByteArray(1, char(a)));
    QCOMPARE(f.session.PendingCount(), 0);
    QVERIFY(f.session.ImageConfirmed);
    QVERIFY2(f.window.boxes.isEmpty(), qPrintable(f.window.boxes.join('\n')));
  }

  // A block whose header the line spoilt (its address bytes, so its CRC fails) is taken
  // for the block the read was at: that range is read again, not the one the spoilt
  // address names, and the read completes.
  void spoiltHeaderReadAgainWhereTheReadWas_data() {
    QTest::addColumn<int>("spoilt");  // which of the two blocks
    QTest::newRow("first block") << 0;
    QTest::newRow("last block") << 1;
  }
  void spoiltHeaderReadAgainWhereTheReadWas() {
    QFETCH(int, spoilt);
    Fixture f;
    f.session.SelectEepromType(0);
    std::vector<uint8_t> chip(128);
    for (int a = 0; a < 128; ++a) chip[a] = uint8_t(a * 7);
    f.session.StartFastRead();
    f.arrive(ext::infoRecord(fullBoard()));
    const size_t sent = f.link.frames.size();
    QByteArray answer;
    for (uint32_t at = 0; at < 128; at += 64) {
      QByteArray block = bytesOf(ext::readBlock(at, std::span(chip).subspan(at, 64)));
      if (int(at / 64) == spoilt) block[2] = char(block[2] ^ 0x21);  // the address's low byte
      answer += block;
    }
    f.arrive(answer + bytesOf(ext::readEnd(ext::kReadDriven)));
    QCOMPARE(f.link.frames.size(), sent + 1);
    QCOMPARE(f.link.frames.back(), bytesOf(*ext::readRequest({0, false, uint32_t(64 * spoilt), 64, false})));
    QVERIFY(f.session.ExtensionRunning());
    f.arrive(bytesOf(ext::readBlock(64 * spoilt, std::span(chip).subspan(64 * spoilt, 64))) +
             bytesOf(ext::readEnd(ext::kReadDriven)));
    QVERIFY(!f.session.ExtensionRunning());
    QVERIFY(f.session.ImageConfirmed);
    QCOMPARE(f.session.ChipBytes(), chip);
    QCOMPARE(f.window.reports.back().rereadBlocks, 1);
  }

  // After a refused block the line must be quiet before EWDS for as long as the blocks
  // sent behind it take to cross at the board's speed, plus the board's frame gap: at 9600
  // baud one 67-byte block is 70 ms; with nothing behind it, the gap alone.
  void quietAfterARefusedBlock_data() {
    QTest::addColumn<int>("refused");  // which block the board refuses
    QTest::addColumn<int>("waitMs");
    QTest::newRow("the first of two, the second behind it") << 0 << 70 + ext::kFrameGapMs + 20;
    QTest::newRow("the last, nothing behind it") << 1 << ext::kFrameGapMs + 20;
  }
  void quietAfterARefusedBlock() {
    QFETCH(int, refused);
    QFETCH(int, waitMs);
    Fixture f;
    f.session.SelectEepromType(0);
    const std::vector<uint8_t> image(128, 0x5A);
    f.session.StartStreamedProgramming(image.data(), false, false);
    f.arrive(ext::infoRecord(fullBoard()));
    f.arrive(QByteArray(1, char(protocol::kAckEwen)));
    if (refused == 1) f.arrive(ext::writeAnswerRecord({ext::kWriteOk, 0x40}));
    f.arrive(ext::writeAnswerRecord({ext::kReplyNotProgrammed, uint32_t(0x40 * refused)}));
    QCOMPARE(f.window.wakeUpMs, waitMs);
    const size_t sent = f.link.frames.size();
    f.timeLimitPasses();
    QCOMPARE(f.link.frames.size(), sent + 1);
    QCOMPARE(f.link.frames.back(), QByteArray("\x00\x02\x00", 3));  // EWDS
  }

 private:
  // ProgramChanges of two bytes of a 9346 on a board with the extension, every frame
  // checked, up to the read-back's request; returns the bytes wanted.
  static std::vector<uint8_t> changesUpToTheReadBack(Fixture& f) {
    f.session.SelectEepromType(0);
    for (int a = 0; a < 128; ++a) f.session.EepromImage[a] = a;
    f.session.ImageConfirmed = true;
    std::vector<uint8_t> wanted(128);
    for (int a = 0; a < 128; ++a) wanted[a] = uint8_t(a);
    wanted[0x10] = 0xA1;
    wanted[0x11] = 0xB2;
    [&] {
      QCOMPARE(f.session.ProgramChanges(wanted.data()), 2);
      QCOMPARE(f.link.written(), kProbe);
      f.arrive(ext::infoRecord(fullBoard()));
      const QByteArray ewen("\x00\x02\x60", 3);
      QCOMPARE(f.link.written(), kProbe + ewen);
      f.arrive(QByteArray(1, char(protocol::kAckEwen)));
      const std::vector<uint8_t> data{0xA1, 0xB2};
      const QByteArray write = bytesOf(*ext::writeRequest({0, false, 0x10, 2, false})) + bytesOf(ext::writeBlock(data));
      QCOMPARE(f.link.written(), kProbe + ewen + write);
      QVERIFY(ext::writeBlockChecks(ext::writeBlock(data)));
      f.arrive(ext::writeAnswerRecord({ext::kWriteOk, 0x12}));
      QCOMPARE(f.window.progressHistory.back(), 100);
      const QByteArray ewds("\x00\x02\x00", 3);
      QCOMPARE(f.link.written(), kProbe + ewen + write + ewds);
      f.arrive(QByteArray(1, char(protocol::kAckEwds)));
      const QByteArray readBack = bytesOf(*ext::readRequest({0, false, 0, 128, false}));
      QCOMPARE(f.link.written(), kProbe + ewen + write + ewds + readBack);
    }();
    return wanted;
  }
};

QTEST_MAIN(SessionExtensionTest)
#include "test_session_extension.moc"
